// '/' alone separates names; "/" alone begins an absolute path.
#include "platform/path_names.h"

namespace sv {

bool IsPathSeparator(char c) { return c == '/'; }

std::string PathRoot(std::string_view path) { return path.starts_with('/') ? "/" : ""; }

}  // namespace sv
