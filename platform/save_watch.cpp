// inotify on the file's folder, asking only for the events that can end a
// save, so that nothing wakes the watcher while an editor is still writing.
#include "platform/save_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace sv {

namespace {

constexpr std::uint32_t kSaveEnds = IN_CLOSE_WRITE | IN_MOVED_TO;

}  // namespace

bool EndsASave(std::uint32_t mask, std::string_view name, std::string_view fileName) {
  if (mask & IN_Q_OVERFLOW) return true;
  return (mask & kSaveEnds) != 0 && !(mask & IN_ISDIR) && name == fileName;
}

SaveWatch::~SaveWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool SaveWatch::Start(std::string_view path, std::string& error) {
  const std::filesystem::path file(path);
  const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
  fileName_ = file.filename().string();
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), kSaveEnds | IN_ONLYDIR) < 0) {
    error = "cannot watch " + folder + ": " + std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool SaveWatch::TakeSaves() {
  if (fd_ < 0) return false;
  bool saved = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return saved;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // The name is padded with zero bytes to its length.
      const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
      saved = EndsASave(event->mask, name, fileName_) || saved;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace sv
