// The C runtime's count of a block's bytes.
#include <malloc.h>

#include "tests/support/usable_size.h"

namespace sv::testing {

std::size_t UsableSize(void* memory) { return _msize(memory); }

}  // namespace sv::testing
