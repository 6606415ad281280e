// Waiting for something another process does: poll it, with a deadline.
#pragma once

#include <chrono>
#include <thread>

namespace e2e {

inline constexpr std::chrono::milliseconds kPollInterval{20};

// Polls `done` until it holds or `timeout` has passed; true if it held.
template <typename Predicate>
bool PollUntil(Predicate done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace e2e
