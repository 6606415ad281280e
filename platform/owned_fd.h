// A descriptor closed when its owner goes: the one owner of a descriptor in
// the whole tree. On POSIX a file descriptor; on Windows a C runtime
// descriptor over the file's or folder's handle.
#pragma once

#include <utility>

namespace sv {

// Closes `fd` as its system does; the descriptor is gone whatever happens.
// Returns 0, or -1 with errno set.
int CloseDescriptor(int fd);

class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() { Reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Hands the descriptor over, to be closed by the caller.
  int Release() { return std::exchange(fd_, -1); }
  void Reset() {
    if (fd_ >= 0) CloseDescriptor(Release());
  }

 private:
  int fd_;
};

}  // namespace sv
