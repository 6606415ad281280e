// The lock directory: a folder only this user can write to, found only in
// places no other user can create first, so nobody else can create,
// replace or hold what is kept there.
#include "platform/lock_directory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sv {

namespace {

std::string UnsafeDirectory(const std::string& dir, const std::string& why) {
  return "unsafe lock directory " + dir + ": " + why;
}

std::string NoPlaceIn(const std::string& folder, const std::string& why) {
  return "cannot keep the lock in " + folder + ": " + why;
}

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Empty when `info` is of a directory that only `uid` may change.
std::string WhyNotOwnDirectory(const struct stat& info, uid_t uid) {
  if (!S_ISDIR(info.st_mode)) return "not a directory";
  if (info.st_uid != uid) return "owned by another user";
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return "writable by group or others";
  return {};
}

// The same for a folder above the lock directory, which may be reached
// through a symlink of the user's own (a home or cache folder kept
// elsewhere).
std::string WhyNotOwnFolder(const std::string& folder, uid_t uid) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  return WhyNotOwnDirectory(info, uid);
}

bool MakeDirectory(const std::string& dir, std::string& error) {
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return true;
  error = "cannot create " + dir + ": " + std::strerror(errno);
  return false;
}

// The folder stageview in the user's own cache folder, both made when
// missing.
std::string CacheLockDirectory(const LockPlaces& places, uid_t uid, std::string& error) {
  std::string cache = places.cacheHome;
  if (!IsAbsolute(cache)) {
    if (!IsAbsolute(places.home)) {
      error = "cannot keep the lock: user " + std::to_string(uid) + " has no home folder";
      return {};
    }
    if (std::string why = WhyNotOwnFolder(places.home, uid); !why.empty()) {
      error = NoPlaceIn(places.home, why);
      return {};
    }
    cache = places.home + "/.cache";
  }
  if (!MakeDirectory(cache, error)) return {};
  if (std::string why = WhyNotOwnFolder(cache, uid); !why.empty()) {
    error = NoPlaceIn(cache, why);
    return {};
  }
  std::string dir = cache + "/stageview";
  if (!MakeDirectory(dir, error)) return {};
  // It may have been there before us: check what it is.
  if (std::string why = WhyNotPrivate(dir, uid); !why.empty()) {
    error = UnsafeDirectory(dir, why);
    return {};
  }
  return dir;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// HOME, else the home the password database gives `uid`; empty if neither.
std::string HomeOf(uid_t uid) {
  if (std::string home = Environment("HOME"); IsAbsolute(home)) return home;
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  int result;
  while ((result = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  return result == 0 && found != nullptr && found->pw_dir != nullptr ? found->pw_dir : "";
}

}  // namespace

std::string WhyNotPrivate(const std::string& dir, uid_t uid) {
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  return WhyNotOwnDirectory(info, uid);
}

std::string LockDirectory(const LockPlaces& places, uid_t uid, std::string& error) {
  // The login's runtime directory comes first whatever XDG_RUNTIME_DIR
  // says, so that sessions with and without it (ssh, su, cron) meet on
  // one lock.
  std::string runtime = places.runtimeRoot + "/" + std::to_string(uid);
  if (WhyNotPrivate(runtime, uid).empty()) return runtime;
  if (IsAbsolute(places.runtimeDir) && WhyNotPrivate(places.runtimeDir, uid).empty()) return places.runtimeDir;
  return CacheLockDirectory(places, uid, error);
}

std::string UserLockDirectory(std::string& error) {
  LockPlaces places;
  places.runtimeDir = Environment("XDG_RUNTIME_DIR");
  places.cacheHome = Environment("XDG_CACHE_HOME");
  places.home = HomeOf(::getuid());
  return LockDirectory(places, ::getuid(), error);
}

}  // namespace sv
