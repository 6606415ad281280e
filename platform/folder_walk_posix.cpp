// The walk keeps the names still to go in a queue: a link's target is put at
// its front, so that every name, however reached, is opened by openat from
// the folder before it with O_NOFOLLOW.
#include "platform/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <utility>

namespace sv {

namespace {

// The names of `path` in order, without the empty ones and ".".
std::deque<std::string> Names(const std::string& path) {
  std::deque<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    // The clamp turns npos into the path's length, so the last name ends there and start then
    // passes the end. "/a//b/." gives "a" and "b"; ".." is kept, for openat to resolve.
    const std::size_t slash = std::min(path.find('/', start), path.size());
    std::string name = path.substr(start, slash - start);
    if (!name.empty() && name != ".") names.push_back(std::move(name));
    start = slash + 1;
  }
  return names;
}

bool ReadLink(int linkFd, std::string& target) {
  char buffer[PATH_MAX];
  // The empty path reads the link that linkFd itself refers to, so the link the rule judged is the
  // one read, even if its name has since been replaced. readlinkat adds no terminator, hence the
  // explicit length.
  const ssize_t length = ::readlinkat(linkFd, "", buffer, sizeof buffer);
  if (length < 0) return false;
  target.assign(buffer, static_cast<std::size_t>(length));
  return true;
}

WalkedName NameOf(const struct stat& info) {
  const mode_t type = info.st_mode & S_IFMT;
  const FileKind kind = type == S_IFDIR   ? FileKind::Folder
                        : type == S_IFLNK ? FileKind::Link
                        : type == S_IFREG ? FileKind::Regular
                                          : FileKind::Other;
  return WalkedName{kind, static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 07777)};
}

std::string Joined(const std::string& walked, const std::string& name) {
  return walked.empty() || walked.ends_with('/') ? walked + name : walked + "/" + name;
}

// Good for one walk: To and Stop move reached_ out. The link count is the caller's own, so several
// walks can share one budget.
class Walk {
 public:
  Walk(const WalkRule& rule, int& linksLeft) : rule_(rule), linksLeft_(linksLeft) {}

  FolderReached To(int startFd, const std::string& path) {
    if (!Start(startFd, path)) return Stop(errno);
    std::deque<std::string> names = Names(path);
    while (!names.empty()) {
      const std::string name = std::move(names.front());
      names.pop_front();
      // Added before the open, so that a refusal's path includes the name that caused it.
      reached_.walked = Joined(reached_.walked, name);
      // O_PATH with O_NOFOLLOW opens a link as itself and needs no read permission on a folder.
      OwnedFd next(::openat(reached_.folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
      struct stat info {};
      if (!next.Valid() || ::fstat(next.Get(), &info) != 0) return Stop(errno);
      if (std::optional<WalkRefusal> refusal = rule_(reached_.info, NameOf(info))) return Stop(std::move(*refusal));
      if (S_ISLNK(info.st_mode)) {
        std::string target;
        if (linksLeft_ == 0) return Stop(ELOOP);
        --linksLeft_;
        if (!ReadLink(next.Get(), target)) return Stop(errno);
        if (target.empty()) return Stop(ENOENT);
        // A relative target needs no restart: reached_.folder is still the folder holding the
        // link.
        if (target.starts_with('/') && !Start(AT_FDCWD, target)) return Stop(errno);
        std::deque<std::string> targetNames = Names(target);
        // With "c" still to go, a link to "x/y" makes the queue x, y, c.
        names.insert(names.begin(), targetNames.begin(), targetNames.end());
        continue;
      }
      if (!S_ISDIR(info.st_mode)) return Stop(ENOTDIR);
      // Folder and info change together, since the rule judges the next name against both its
      // folder's owner and mode.
      reached_.folder = std::move(next);
      reached_.info = NameOf(info);
    }
    return std::move(reached_);
  }

 private:
  // The folder a path starts from: "/" for an absolute one.
  bool Start(int startFd, const std::string& path) {
    const bool absolute = path.starts_with('/');
    // Opening "." gives the walk a descriptor of its own, leaving startFd to the caller. An empty
    // path ends here, with the start folder as the result and the rule never asked.
    reached_.folder = OwnedFd(::openat(startFd, absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (absolute) reached_.walked = "/";
    struct stat info {};
    if (!reached_.folder.Valid() || ::fstat(reached_.folder.Get(), &info) != 0) return false;
    reached_.info = NameOf(info);
    return true;
  }

  FolderReached Stop(int error) { return Stop(WalkRefusal{error, {}}); }
  FolderReached Stop(WalkRefusal refusal) {
    // The error was passed by value, so closing the folder cannot alter it.
    reached_.folder.Reset();
    reached_.refusal = std::move(refusal);
    return std::move(reached_);
  }

  const WalkRule& rule_;
  int& linksLeft_;
  FolderReached reached_;
};

}  // namespace

std::optional<WalkRefusal> FollowAsProtected(const WalkedName& folder, const WalkedName& reached) {
  if (reached.kind != FileKind::Link) return std::nullopt;
  // Both bits are needed: 01777 counts as shared, 0777 and 01755 do not.
  const bool shared = (folder.mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  if (!shared || reached.owner == ::geteuid() || reached.owner == folder.owner) return std::nullopt;
  return WalkRefusal{EACCES, {}};
}

FolderReached WalkToFolder(int startFd, const std::string& path, const WalkRule& rule, int& linksLeft) {
  return Walk(rule, linksLeft).To(startFd, path);
}

int OpenSubfolder(int folderFd, const std::string& name) {
  // O_DIRECTORY matters here: O_PATH and O_NOFOLLOW alone would succeed on a link and return the
  // link itself.
  return ::openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace sv
