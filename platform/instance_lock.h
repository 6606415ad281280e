// The per-user single-instance guard. It belongs to the process that holds
// it and goes away with it, however it ends, so a crash never leaves a
// stale guard. Each operating system keeps it its own way (see
// instance_lock_posix.cpp and instance_lock_windows.cpp).
#pragma once

#include <memory>
#include <string>

namespace sv {

inline constexpr const char* kAlreadyRunning = "another stageview is already running";

// Where this user's lock is kept: the same for every process of the user,
// never a place another user could take first. Empty, with `error` saying
// why, when there is none.
std::string UserLockPlace(std::string& error);

class InstanceLock {
 public:
  InstanceLock();
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock at `place` (UserLockPlace, or one of a test's own).
  // false with `error` set (kAlreadyRunning when another process holds it).
  bool Acquire(const std::string& place, std::string& error);
  void Release();
  bool Held() const { return token_ != nullptr; }

 private:
  // What the operating system gave for the lock; destroying it drops the
  // lock.
  struct Token;
  std::unique_ptr<Token> token_;
};

}  // namespace sv
