// Watches the program's calls of operator new: how many, and the largest
// request, so that a test can show a stretch of code allocates nothing, or
// nothing of some size. Linked (as the object library sv_allocation_tracker)
// only into the test programs that ask, since it replaces the program's
// global operator new and a program may replace it only once.
#pragma once

#include <cstddef>

namespace sv::testing {

std::size_t AllocationCount();
void ResetLargestAllocation();
std::size_t LargestAllocation();

}  // namespace sv::testing
