// The bytes the allocator really set aside for a block it gave, which the
// allocation tracker counts as held.
#pragma once

#include <cstddef>

namespace sv::testing {

std::size_t UsableSize(void* memory);

}  // namespace sv::testing
