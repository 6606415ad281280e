// Counts the program's calls of operator new, so that a test can show a
// stretch of code allocates nothing.
#pragma once

#include <cstddef>

namespace sv::testing {

std::size_t AllocationCount();

}  // namespace sv::testing
