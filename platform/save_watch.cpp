// inotify on the folders on the way to the file, asking only for the events
// that can end a save or change the way, so that nothing wakes the watcher
// while an editor is still writing; and reads that take one whole version.
#include "platform/save_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

namespace sv {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSaveEnds = IN_CLOSE_WRITE | IN_MOVED_TO;
// An entry made or moved in may be a link pointed elsewhere or a folder
// back; a folder of the watch moved or deleted leaves the way.
constexpr std::uint32_t kWayChanges = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kFolderGoes = IN_MOVE_SELF | IN_DELETE_SELF;
constexpr std::uint32_t kWatched = kSaveEnds | kWayChanges | kFolderGoes | IN_ONLYDIR;
// The first wait before looking again at a file still open for writing,
// and how many times to look: 5 ms doubled up to 320 ms, 635 ms in all.
constexpr long kFirstRetryNanoseconds = 5'000'000;
constexpr int kMostRetries = 7;
// As the kernel counts links on one path before it gives up.
constexpr int kMostLinks = 40;
// Tries at watching a missing folder's parent while the folder comes back.
constexpr int kMostClimbs = 3;

std::string FolderOf(const std::string& entry) {
  const std::string folder = fs::path(entry).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The folder holding `folder`, by its path; empty at the top: the root,
// or the working folder a relative path starts from.
std::string Above(const std::string& folder) {
  const fs::path path(folder);
  if (path == "." || path == ".." || path == path.root_path()) return "";
  return FolderOf(folder);
}

// The path given, then each link's target in turn, relative to the link's
// own folder, until an entry that is no link (or is not there).
std::vector<std::string> WayTo(const std::string& path) {
  std::vector<std::string> way{path};
  for (int i = 0; i < kMostLinks; ++i) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(way.back(), error))) break;
    const fs::path target = fs::read_symlink(way.back(), error);
    if (error) break;
    way.push_back((fs::path(way.back()).parent_path() / target).string());
  }
  return way;
}

bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A writer's open breaks the read lease, which the kernel tells with
// SIGIO; by default that signal ends the process. The lease is let go as
// soon as the read is over, so the notice is not needed.
void IgnoreLeaseBreaks() {
  static const bool ignored = [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) != 0) return false;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return false;
    return ::signal(SIGIO, SIG_IGN) != SIG_ERR;
  }();
  static_cast<void>(ignored);
}

}  // namespace

bool EndsASave(std::uint32_t mask, std::string_view name, std::string_view fileName) {
  if (mask & IN_Q_OVERFLOW) return true;
  return (mask & kSaveEnds) != 0 && !(mask & IN_ISDIR) && name == fileName;
}

SaveWatch::~SaveWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool SaveWatch::Start(std::string_view path, std::string& error) {
  path_ = std::string(path);
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot watch " + path_ + ": " + std::strerror(errno);
    return false;
  }
  retry_ = OwnedFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!retry_.Valid()) {
    error = "cannot watch " + path_ + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  Rewatch();
  if (lost_) {
    // Said here, not again by TakeLoss.
    error = why_;
    loss_.clear();
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

int SaveWatch::AddWatch(const std::string& folder) const {
  // A deleted folder that is still some process's working folder can be
  // watched, but nothing will ever happen in it.
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0 && info.st_nlink == 0) {
    errno = ENOENT;
    return -1;
  }
  return ::inotify_add_watch(fd_, folder.c_str(), kWatched);
}

SaveWatch::Placed SaveWatch::WatchNearest(const std::string& entry, std::vector<int>& added) {
  Placed placed;
  for (int climb = 0; climb < kMostClimbs; ++climb) {
    placed = {-1, fs::path(entry).filename().string(), true, ""};
    std::string folder = FolderOf(entry);
    std::string missing;
    while ((placed.wd = AddWatch(folder)) < 0) {
      const int cause = errno;
      const bool gone = cause == ENOENT || cause == ENOTDIR;
      const std::string above = gone ? Above(folder) : "";
      if (above.empty()) {
        // Gone with every folder above it: say which folder the file needs.
        placed.error = "cannot watch " + (gone ? FolderOf(entry) : folder) + ": " + std::strerror(cause);
        return placed;
      }
      missing = folder;
      placed.name = fs::path(folder).filename().string();
      placed.direct = false;
      folder = above;
    }
    added.push_back(placed.wd);
    // The folder may have come back before its parent was watched: then
    // no event will tell of it.
    if (placed.direct || ::access(missing.c_str(), F_OK) != 0) break;
  }
  return placed;
}

bool SaveWatch::Rewatch() {
  if (lost_) return false;
  const std::vector<std::string> way = WayTo(path_);
  Watches watches;
  std::vector<int> added;
  int fileFolder = -1;
  Placed file;
  for (std::size_t i = 0; i < way.size(); ++i) {
    const Placed placed = WatchNearest(way[i], added);
    if (placed.wd >= 0) watches[placed.wd].push_back(placed.name);
    if (i + 1 == way.size()) file = placed;
  }
  if (file.wd >= 0 && file.direct) fileFolder = file.wd;
  // Let go of the folders no longer on the way, once each.
  std::set<int> unused;
  for (const auto& [wd, names] : watches_) unused.insert(wd);
  unused.insert(added.begin(), added.end());
  for (const int wd : unused) {
    if (!watches.contains(wd)) ::inotify_rm_watch(fd_, wd);
  }
  const bool changed = way != way_ || fileFolder != fileFolder_;
  way_ = way;
  watches_ = std::move(watches);
  fileFolder_ = fileFolder;
  if (file.wd < 0) LoseTheWatch(file.error);
  // A folder still missing holds no file to load.
  return changed && fileFolder_ >= 0;
}

void SaveWatch::LoseTheWatch(const std::string& why) {
  for (const auto& [wd, names] : watches_) ::inotify_rm_watch(fd_, wd);
  watches_.clear();
  fileFolder_ = -1;
  lost_ = true;
  why_ = why;
  loss_ = "lost the watch on " + path_ + ": " + why;
}

std::string SaveWatch::TakeLoss() { return std::exchange(loss_, std::string()); }

bool SaveWatch::Matters(int wd, std::string_view name) const {
  const auto found = watches_.find(wd);
  return found != watches_.end() && std::find(found->second.begin(), found->second.end(), name) != found->second.end();
}

void SaveWatch::Take(const inotify_event& event, bool& saved, bool& rewatch) {
  if (event.mask & IN_Q_OVERFLOW) {
    saved = rewatch = true;
    return;
  }
  // Events of a watch let go of are no news.
  if (!watches_.contains(event.wd)) return;
  if (event.mask & IN_IGNORED) {
    watches_.erase(event.wd);
    rewatch = true;
    return;
  }
  if (event.mask & kFolderGoes) rewatch = true;
  // The name is padded with zero bytes to its length.
  const std::string_view name = event.len > 0 ? std::string_view(event.name) : std::string_view();
  if ((event.mask & kWayChanges) != 0 && Matters(event.wd, name)) rewatch = true;
  if (event.wd == fileFolder_ && EndsASave(event.mask, name, fs::path(way_.back()).filename().string())) saved = true;
}

void SaveWatch::LookAgainSoon() {
  if (!retry_.Valid() || retries_ >= kMostRetries) return;
  const long wait = kFirstRetryNanoseconds << retries_++;
  itimerspec when{};
  when.it_value.tv_sec = wait / 1'000'000'000;
  when.it_value.tv_nsec = wait % 1'000'000'000;
  ::timerfd_settime(retry_.Get(), 0, &when, nullptr);
}

bool SaveWatch::TakeRetry() {
  std::uint64_t expirations = 0;
  return retry_.Valid() && ::read(retry_.Get(), &expirations, sizeof expirations) == sizeof expirations;
}

void SaveWatch::StopRetries() {
  retries_ = 0;
  if (!retry_.Valid()) return;
  const itimerspec never{};
  ::timerfd_settime(retry_.Get(), 0, &never, nullptr);
  TakeRetry();
}

bool SaveWatch::TakeEvents() {
  if (ReadEvents()) {
    // The read this save brings looks afresh.
    StopRetries();
    saved_ = true;
  } else if (TakeRetry()) {
    saved_ = true;
  }
  return (saved_ && !lost_) || !loss_.empty();
}

bool SaveWatch::TakeSaves() {
  TakeEvents();
  return std::exchange(saved_, false) && !lost_;
}

bool SaveWatch::ReadEvents() {
  if (fd_ < 0) return false;
  bool saved = false;
  bool rewatch = false;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (!lost_) Take(*event, saved, rewatch);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (rewatch && Rewatch()) saved = true;
  return saved && !lost_;
}

bool ReadOneVersion(int descriptor, const std::function<void()>& read) {
  IgnoreLeaseBreaks();
  const bool leased = ::fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0;
  // Someone has the file open for writing.
  if (!leased && errno == EAGAIN) return false;
  struct stat before {};
  struct stat after {};
  const bool looked = ::fstat(descriptor, &before) == 0;
  read();
  const bool same = looked && ::fstat(descriptor, &after) == 0 && SameVersion(before, after);
  if (leased) ::fcntl(descriptor, F_SETLEASE, F_UNLCK);
  return same;
}

}  // namespace sv
