// Watches the program's calls of operator new: how many, the largest
// request, and the most bytes held at once, so that a test can show a
// stretch of code allocates nothing, nothing of some size, or no more than
// some other stretch. Linked (as the object library sv_allocation_tracker)
// only into the test programs that ask, since it replaces the program's
// global operator new and a program may replace it only once.
#pragma once

#include <cstddef>

namespace sv::testing {

std::size_t AllocationCount();
void ResetLargestAllocation();
std::size_t LargestAllocation();
// The most bytes held through operator new at once since the last reset,
// past those held at the reset (as malloc counts them: each block's usable
// size).
void ResetPeakAllocatedBytes();
std::size_t PeakAllocatedBytes();

}  // namespace sv::testing
