// The cuts that are the same on both systems once a separator is known.
#include "platform/path_names.h"

namespace sv {

// Scans back from the end and stops at the root: "dir/a.png" gives 4, and a path ending in a
// separator gives its own size.
std::size_t LastNameStart(std::string_view path) {
  for (std::size_t i = path.size(); i > PathRoot(path).size(); --i) {
    if (IsPathSeparator(path[i - 1])) return i;
  }
  return PathRoot(path).size();
}

std::vector<std::string> PathNames(std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = PathRoot(path).size();
  // Goes one step past the last character, so that the end closes the final name as a separator
  // would.
  for (std::size_t i = start; i <= path.size(); ++i) {
    if (i < path.size() && !IsPathSeparator(path[i])) continue;
    if (i > start) names.emplace_back(path.substr(start, i - start));
    start = i + 1;
  }
  return names;
}

std::string JoinPath(const std::string& folder, const std::string& relative) {
  if (folder.empty()) return relative;
  if (IsPathSeparator(folder.back())) return folder + relative;
  char separator = '/';
  // The last separator found wins: on Windows, "C:\a/b" is joined with '/'.
  for (const char c : folder) {
    if (IsPathSeparator(c)) separator = c;
  }
  return folder + separator + relative;
}

}  // namespace sv
