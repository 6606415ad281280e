// '\' and '/' both separate names; a drive, a share or a leading separator
// begins an absolute path.
#include "platform/path_names.h"

namespace sv {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of "\\server\share\" at the start of `path`, or 0.
std::size_t ShareEnd(std::string_view path) {
  if (path.size() < 3 || !IsPathSeparator(path[0]) || !IsPathSeparator(path[1])) return 0;
  std::size_t separators = 0;
  for (std::size_t i = 2; i < path.size(); ++i) {
    if (IsPathSeparator(path[i]) && ++separators == 2) return i + 1;
  }
  return path.size();
}

}  // namespace

std::string PathRoot(std::string_view path) {
  if (const std::size_t share = ShareEnd(path); share > 0) return std::string(path.substr(0, share));
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') {
    const bool rooted = path.size() >= 3 && IsPathSeparator(path[2]);
    return std::string(path.substr(0, rooted ? 3 : 2));
  }
  return !path.empty() && IsPathSeparator(path[0]) ? std::string(path.substr(0, 1)) : "";
}

}  // namespace sv
