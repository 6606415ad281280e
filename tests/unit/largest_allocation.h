// Tracks the largest single request made of operator new, so that a test
// can show a stretch of code allocated nothing of some size.
#pragma once

#include <cstddef>

namespace sv::testing {

void ResetLargestAllocation();
std::size_t LargestAllocation();

}  // namespace sv::testing
