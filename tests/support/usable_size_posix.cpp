// glibc's count of a block's bytes.
#include <malloc.h>

#include "tests/support/usable_size.h"

namespace sv::testing {

std::size_t UsableSize(void* memory) { return malloc_usable_size(memory); }

}  // namespace sv::testing
