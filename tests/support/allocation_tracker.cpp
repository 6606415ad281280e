// Replaces the global operator new and delete of the test program with ones
// over malloc and free that count the requests and keep the largest.
#include "tests/support/allocation_tracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> largest{0};

}  // namespace

namespace sv::testing {

std::size_t AllocationCount() { return allocations.load(); }
void ResetLargestAllocation() { largest = 0; }
std::size_t LargestAllocation() { return largest.load(); }

}  // namespace sv::testing

void* operator new(std::size_t size) {
  allocations.fetch_add(1);
  std::size_t seen = largest.load();
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
