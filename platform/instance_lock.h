// The per-user single-instance guard: an exclusive flock on a file in a
// directory only this user can write to. The kernel drops the lock when the
// process ends, however it ends, so a crash never leaves a stale guard.
#pragma once

#include <sys/types.h>

#include <string>

namespace sv {

inline constexpr const char* kLockFileName = "stageview.lock";
inline constexpr const char* kAlreadyRunning = "another stageview is already running";

// Empty when `dir` is a real directory (not a symlink) owned by `uid` that
// neither group nor others may write to; otherwise why it is not.
std::string WhyNotPrivate(const std::string& dir, uid_t uid);

// The directory that holds the lock for `uid`: `runtimeDir` (the value of
// XDG_RUNTIME_DIR, may be null) when it is absolute and private; otherwise
// `fallbackParent`/stageview-<uid>, made 0700 when missing. Empty, with
// `error` saying why, when the fallback is not private.
std::string LockDirectory(const char* runtimeDir, const std::string& fallbackParent, uid_t uid,
                          std::string& error);

// The lock directory of the user running this process.
std::string UserLockDirectory(std::string& error);

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock in `dir`, which must be private to this user. false with
  // `error` set (kAlreadyRunning when another process holds it).
  bool Acquire(const std::string& dir, std::string& error);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace sv
