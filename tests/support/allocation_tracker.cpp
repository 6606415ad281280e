// Replaces the global operator new and delete of the test program with ones
// over malloc and free that count the requests, keep the largest, and count
// the bytes held.
#include "tests/support/allocation_tracker.h"
#include "tests/support/usable_size.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> largest{0};
std::atomic<std::size_t> held{0};
std::atomic<std::size_t> heldAtReset{0};
std::atomic<std::size_t> peak{0};

void Hold(void* memory) {
  const std::size_t now = held.fetch_add(sv::testing::UsableSize(memory)) + sv::testing::UsableSize(memory);
  std::size_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void Release(void* memory) {
  if (memory != nullptr) held.fetch_sub(sv::testing::UsableSize(memory));
  std::free(memory);
}

}  // namespace

namespace sv::testing {

std::size_t AllocationCount() { return allocations.load(); }
void ResetLargestAllocation() { largest = 0; }
std::size_t LargestAllocation() { return largest.load(); }
void ResetPeakAllocatedBytes() {
  heldAtReset = held.load();
  peak = heldAtReset.load();
}
std::size_t PeakAllocatedBytes() { return peak.load() - heldAtReset.load(); }

}  // namespace sv::testing

void* operator new(std::size_t size) {
  allocations.fetch_add(1);
  std::size_t seen = largest.load();
  while (size > seen && !largest.compare_exchange_weak(seen, size)) {
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    Hold(memory);
    return memory;
  }
  throw std::bad_alloc();
}

// The standard library's temporary buffers (std::stable_sort's) take the
// nothrow form and give it back through operator delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void operator delete(void* memory) noexcept { Release(memory); }

void operator delete(void* memory, const std::nothrow_t&) noexcept { Release(memory); }

void operator delete(void* memory, std::size_t) noexcept { Release(memory); }
