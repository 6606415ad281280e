// Backslashes are file name characters here: each becomes the separator.
#include <algorithm>

#include "platform/kit.h"

namespace sv {

std::string NativePath(std::string_view storedPath) {
  std::string path(storedPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace sv
