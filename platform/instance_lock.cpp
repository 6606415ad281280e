// The lock lives in a directory no other user can write to, so nobody else
// can create, replace or hold the lock file; O_NOFOLLOW keeps a planted
// symlink from redirecting the open even so.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sv {

namespace {

std::string UnsafeDirectory(const std::string& dir, const std::string& why) {
  return "unsafe lock directory " + dir + ": " + why;
}

}  // namespace

std::string WhyNotPrivate(const std::string& dir, uid_t uid) {
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (!S_ISDIR(info.st_mode)) return "not a directory";
  if (info.st_uid != uid) return "owned by another user";
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return "writable by group or others";
  return {};
}

std::string LockDirectory(const char* runtimeDir, const std::string& fallbackParent, uid_t uid,
                          std::string& error) {
  if (runtimeDir != nullptr && runtimeDir[0] == '/' && WhyNotPrivate(runtimeDir, uid).empty()) {
    return runtimeDir;
  }
  const std::string dir = fallbackParent + "/stageview-" + std::to_string(uid);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + dir + ": " + std::strerror(errno);
    return {};
  }
  // It may have been there before us, made by anyone: check what it is.
  if (std::string why = WhyNotPrivate(dir, uid); !why.empty()) {
    error = UnsafeDirectory(dir, why);
    return {};
  }
  return dir;
}

std::string UserLockDirectory(std::string& error) {
  return LockDirectory(std::getenv("XDG_RUNTIME_DIR"), "/tmp", ::getuid(), error);
}

InstanceLock::~InstanceLock() { Release(); }

bool InstanceLock::Acquire(const std::string& dir, std::string& error) {
  Release();
  if (std::string why = WhyNotPrivate(dir, ::getuid()); !why.empty()) {
    error = UnsafeDirectory(dir, why);
    return false;
  }
  const std::string path = dir + "/" + kLockFileName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int cause = errno;
    error = cause == EWOULDBLOCK ? kAlreadyRunning : "cannot lock " + path + ": " + std::strerror(cause);
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void InstanceLock::Release() {
  if (fd_ < 0) return;
  // Closing the only descriptor drops the lock; the file stays for the next run.
  ::close(fd_);
  fd_ = -1;
}

}  // namespace sv
