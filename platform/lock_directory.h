// Where a user's lock lives on a POSIX system: a file in a directory only
// this user can write to, found only in places no other user can create
// first. The view's sockets share the directory.
#pragma once

#include <sys/types.h>

#include <string>

namespace sv {

inline constexpr const char* kLockFileName = "stageview.lock";

// Empty when `dir` is a real directory (not a symlink) owned by `uid` that
// neither group nor others may write to; otherwise why it is not.
std::string WhyNotPrivate(const std::string& dir, uid_t uid);

// Where a user's lock may live, as one process's environment tells. Empty
// strings stand for what is not set.
struct LockPlaces {
  std::string runtimeRoot = "/run/user";  // holds each user's runtime directory, named by uid
  std::string runtimeDir;                 // XDG_RUNTIME_DIR
  std::string cacheHome;                  // XDG_CACHE_HOME
  std::string home;                       // HOME, else the user's home in the password database
};

// The directory that holds the lock for `uid`, the same for every session
// of that user on this machine: runtimeRoot/<uid> when it is private;
// otherwise `runtimeDir` when it is absolute and private (a system without
// per-user directories under runtimeRoot); otherwise the folder stageview
// in `cacheHome` (when absolute) or in home/.cache, made 0700 with the
// cache folder when missing. Nowhere another user could have made first.
// Empty, with `error` saying why, when that last folder or the folders
// above it are not the user's own.
std::string LockDirectory(const LockPlaces& places, uid_t uid, std::string& error);

// The lock directory of the user running this process.
std::string UserLockDirectory(std::string& error);

}  // namespace sv
