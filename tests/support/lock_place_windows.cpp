// A mutex name of this process's own beside the user's: the process id and
// a count keep each one apart.
#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "platform/instance_lock.h"
#include "tests/support/lock_place.h"

namespace sv::testing {

struct ScratchLockPlace::Storage {};

namespace {

std::string FreshPlace() {
  static std::atomic<int> made{0};
  std::string error;
  const std::string user = UserLockPlace(error);
  if (user.empty()) throw std::runtime_error(error);
  return user + "-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++);
}

}  // namespace

ScratchLockPlace::ScratchLockPlace() : place_(FreshPlace()) {}

ScratchLockPlace::~ScratchLockPlace() = default;

}  // namespace sv::testing
