// Output files: a temporary file beside a regular destination, renamed over
// it when whole; other destinations written straight. A signal handler
// removes the temporary file of the one OutputFile open at a time.
#include "tools/stagetool/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace sv {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM};

// The temporary file to remove on a signal, or null.
std::atomic<const char*> pendingTemp{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);
struct sigaction previousActions[std::size(kCleanupSignals)];

extern "C" void RemoveTempAndDie(int signal) {
  if (const char* path = pendingTemp.load()) ::unlink(path);
  // SA_RESETHAND has put back the default action: once this handler
  // returns, the signal ends the process as it would have.
  ::raise(signal);
}

void InstallCleanup() {
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    ::sigaction(kCleanupSignals[i], nullptr, &previousActions[i]);
    // A signal the caller chose to ignore stays ignored.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTempAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(kCleanupSignals[i], &action, nullptr);
  }
}

void RemoveCleanup() {
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i)
    ::sigaction(kCleanupSignals[i], &previousActions[i], nullptr);
}

// Holds SIGINT and SIGTERM back while the temporary file and its record
// change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kCleanupSignals) sigaddset(&held, signal);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The replaced file's mode, and its owner and group where this process may
// set them. A group that cannot be kept gets none of the old group's rights.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 0777;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
    mode &= ~static_cast<mode_t>(S_IRWXG);
  return ::fchmod(fd, mode) == 0;
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes, std::string& error) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? std::strerror(errno) : "nothing written";
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool WriteStandardOutput(std::string_view bytes, std::string& error) {
  if (bytes.empty()) return true;
  std::string reason;
  bool written = WriteAll(STDOUT_FILENO, bytes, reason);
  if (::close(STDOUT_FILENO) != 0 && written && errno != EINTR) {
    reason = std::strerror(errno);
    written = false;
  }
  if (!written) error = "cannot write standard output: " + reason;
  return written;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string& error) {
  path_ = path;
  struct stat info {};
  if (path.empty()) return Fail(std::strerror(ENOENT), error);
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT) return Fail(std::strerror(errno), error);
    destination_ = path;
    return OpenBeside(nullptr, error);
  }
  if (S_ISDIR(info.st_mode)) return Fail(std::strerror(EISDIR), error);
  if (!S_ISREG(info.st_mode)) return OpenStraight(error);
  return OpenReplacing(info, error);
}

bool OutputFile::OpenReplacing(const struct stat& replaced, std::string& error) {
  // Through a symbolic link, the file it names is replaced.
  char* resolved = ::realpath(path_.c_str(), nullptr);
  if (resolved == nullptr) return Fail(std::strerror(errno), error);
  destination_ = resolved;
  std::free(resolved);
  return OpenBeside(&replaced, error);
}

bool OutputFile::OpenStraight(std::string& error) {
  // Blocks on a FIFO until a reader opens it, as any writer of a FIFO does.
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) return Fail(std::strerror(errno), error);
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return true;
  // A regular file took its place meanwhile: it is replaced, not overwritten.
  ::close(std::exchange(fd_, -1));
  return OpenReplacing(info, error);
}

bool OutputFile::OpenBeside(const struct stat* replaced, std::string& error) {
  const std::string folder = FolderOf(destination_);
  // A short name of its own, so that it fits wherever the destination's does.
  const std::string stem = folder + "/.stagetool-" + std::to_string(::getpid()) + "-";
  {
    const SignalsHeld held;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      const std::string candidate = stem + std::to_string(attempt);
      fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd_ >= 0) {
        temp_ = candidate;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (fd_ < 0) return Fail(std::strerror(errno), error);
    pendingTemp.store(temp_.c_str());
    InstallCleanup();
  }
  if (replaced != nullptr && !KeepOwnerAndMode(fd_, *replaced)) {
    const int failure = errno;
    Discard();
    return Fail(std::strerror(failure), error);
  }
  return true;
}

bool OutputFile::Write(std::string_view bytes, std::string& error) {
  std::string reason;
  if (WriteAll(fd_, bytes, reason)) return true;
  Discard();
  return Fail(reason, error);
}

bool OutputFile::Commit(std::string& error) {
  const int fd = std::exchange(fd_, -1);
  int failure = temp_.empty() || ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure == 0 && !temp_.empty()) {
    const SignalsHeld held;
    if (::rename(temp_.c_str(), destination_.c_str()) == 0) {
      pendingTemp.store(nullptr);
      temp_.clear();
      RemoveCleanup();
    } else {
      failure = errno;
    }
  }
  if (failure == 0) return true;
  Discard();
  return Fail(std::strerror(failure), error);
}

bool OutputFile::Fail(const std::string& reason, std::string& error) const {
  error = "cannot write " + path_ + ": " + reason;
  return false;
}

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (temp_.empty()) return;
  const SignalsHeld held;
  ::unlink(temp_.c_str());
  pendingTemp.store(nullptr);
  temp_.clear();
  RemoveCleanup();
}

}  // namespace sv
