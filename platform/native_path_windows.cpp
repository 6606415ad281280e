// The backslash is Windows' own separator: stored names are native.
#include "platform/kit.h"

namespace sv {

std::string NativePath(std::string_view storedPath) { return std::string(storedPath); }

}  // namespace sv
