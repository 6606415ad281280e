// Plain POSIX: dup, poll, read and write, and SIGPIPE ignored.
#include "platform/server_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace sv {

namespace {

// A private copy of `fd` that children do not inherit.
int PrivateCopy(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

}  // namespace

ServerStreams::~ServerStreams() {
  // A member is still -1 if Take never ran or its copy failed.
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

bool ServerStreams::Take(std::string& error) {
  // Both copies must exist before the dup2 calls below, which close the original streams on 0 and
  // 1.
  input_ = PrivateCopy(STDIN_FILENO);
  output_ = PrivateCopy(STDOUT_FILENO);
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // dup2 leaves close-on-exec off on its target, so children still inherit 0 and 1, now as
  // /dev/null and standard error.
  if (input_ < 0 || output_ < 0 || nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 ||
      ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    // The message is built before close, which may change errno. Copies already made are left to
    // the destructor.
    error = std::string("cannot take the standard streams: ") + std::strerror(errno);
    if (nothing >= 0) ::close(nothing);
    return false;
  }
  ::close(nothing);
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}

ServerStreams::Ready ServerStreams::Poll(int other, bool wait) const {
  pollfd fds[2] = {{input_, POLLIN, 0}, {other, POLLIN, 0}};
  const nfds_t count = other >= 0 ? 2 : 1;
  int ready = 0;
  do {
    ready = ::poll(fds, count, wait ? -1 : 0);
  } while (ready < 0 && errno == EINTR);
  Ready result;
  if (ready <= 0) return result;
  // A hang-up or error counts as input too, so that the caller goes on to Read and learns of it
  // there.
  result.input = (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
  result.other = count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return result;
}

long ServerStreams::Read(char* buffer, std::size_t size) const {
  ssize_t got = 0;
  do {
    got = ::read(input_, buffer, size);
  } while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

bool ServerStreams::Write(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t written = ::write(output_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // A pipe may take only part: of 10 bytes with 4 written, the next turn sends the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace sv
