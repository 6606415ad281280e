// An exclusive flock on a file in the user's lock directory
// (lock_directory.h). The kernel drops the lock when the process ends;
// O_NOFOLLOW keeps a planted symlink from redirecting the open even so.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/lock_directory.h"

namespace sv {

struct InstanceLock::Token {
  explicit Token(int lockedFd) : fd(lockedFd) {}
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  // Closing the only descriptor drops the lock; the file stays for the next run.
  ~Token() { ::close(fd); }

  int fd;
};

std::string UserLockPlace(std::string& error) { return UserLockDirectory(error); }

InstanceLock::InstanceLock() = default;

InstanceLock::~InstanceLock() = default;

bool InstanceLock::Acquire(const std::string& place, std::string& error) {
  Release();
  if (std::string why = WhyNotPrivate(place, ::getuid()); !why.empty()) {
    error = "unsafe lock directory " + place + ": " + why;
    return false;
  }
  const std::string path = place + "/" + kLockFileName;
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
  token_ = std::make_unique<Token>(fd);
  return true;
}

void InstanceLock::Release() { token_.reset(); }

}  // namespace sv
