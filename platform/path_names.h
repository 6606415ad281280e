// Paths as text, cut and joined by the rules of the system built for.
// POSIX: names are separated by '/', and "/" begins an absolute path.
// Windows: by '\' or '/', and a drive ("C:\", "C:"), a share
// ("\\server\share\") or a leading separator begins one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Whether `c` separates names.
bool IsPathSeparator(char c);

// Where the last name of `path` begins: 0 when it has no folder part.
std::size_t LastNameStart(std::string_view path);

// The part of `path` that says where it begins ("/", "C:\", ...); empty for
// a path relative to the working folder.
std::string PathRoot(std::string_view path);

// The names of `path` after its root, in order, without empty ones.
std::vector<std::string> PathNames(std::string_view path);

// `relative` in `folder`: the separator between them is the one `folder`
// uses already, '/' when it has none; an empty folder adds nothing.
std::string JoinPath(const std::string& folder, const std::string& relative);

}  // namespace sv
