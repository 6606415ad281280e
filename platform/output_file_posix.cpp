// Output files on POSIX: one look at the name in its folder's descriptor
// decides how it is written; a signal handler removes what the process has made so far
// (a temporary file, a command's new files and folders) before it ends.
#include "platform/output_file.h"
#include "platform/output_file_system.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "platform/folder_walk.h"
#include "platform/owned_fd.h"

namespace sv {

// A name to remove if a signal ends the process: a node of the list that
// the signal handler walks, newest first.
struct PendingRemoval {
  int folderFd;
  std::string name;
  int flags;
  PendingRemoval* older = nullptr;
  PendingRemoval* newer = nullptr;
};

namespace {

// Signals from outside whose default action ends the process, besides the
// real-time ones. A fault (SIGSEGV, SIGBUS, SIGABRT ...) is a bug of the
// program's own, left to end it as it is.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGPOLL, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR,  SIGSTKFLT};

template <typename Action>
void ForEachEndingSignal(Action action) {
  for (int signal : kEndingSignals) action(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) action(signal);
}

sigset_t EndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  ForEachEndingSignal([&](int signal) { sigaddset(&set, signal); });
  return set;
}

std::atomic<PendingRemoval*> newestPending{nullptr};
static_assert(std::atomic<PendingRemoval*>::is_always_lock_free);
struct sigaction previousActions[NSIG];
bool handled[NSIG];

extern "C" void RemovePendingAndEnd(int signal) {
  for (const PendingRemoval* pending = newestPending.load(); pending != nullptr; pending = pending->older)
    ::unlinkat(pending->folderFd, pending->name.c_str(), pending->flags);
  // Blocked while this handler runs, the signal raised again arrives once
  // it returns, to the action it had before: by default the process ends.
  ::sigaction(signal, &previousActions[signal], nullptr);
  ::raise(signal);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = RemovePendingAndEnd;
  action.sa_mask = EndingSignalSet();
  ForEachEndingSignal([&](int signal) {
    ::sigaction(signal, nullptr, &previousActions[signal]);
    // A signal the caller chose to ignore stays ignored.
    handled[signal] = previousActions[signal].sa_handler != SIG_IGN;
    if (handled[signal]) ::sigaction(signal, &action, nullptr);
  });
}

void RestoreHandlers() {
  ForEachEndingSignal([](int signal) {
    if (handled[signal]) ::sigaction(signal, &previousActions[signal], nullptr);
  });
}

// Holds the ending signals back while the list and the files it names
// change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t held = EndingSignalSet();
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Both with the signals held.
void LinkPending(PendingRemoval& pending) {
  PendingRemoval* newest = newestPending.load();
  if (newest == nullptr) InstallHandlers();
  pending.older = newest;
  if (newest != nullptr) newest->newer = &pending;
  newestPending.store(&pending);
}

void UnlinkPending(PendingRemoval& pending) {
  if (pending.older != nullptr) pending.older->newer = pending.newer;
  if (pending.newer != nullptr)
    pending.newer->older = pending.older;
  else
    newestPending.store(pending.older);
  if (newestPending.load() == nullptr) RestoreHandlers();
}

// SIGXFSZ ignored while it lives, so that a write past the file size limit
// fails with EFBIG instead of ending the process.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &previous_);
  }
  ~FileSizeSignalIgnored() { ::sigaction(SIGXFSZ, &previous_, nullptr); }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace

// What an OutputFile is writing: the destination's folder and name, and
// the descriptor written, a temporary file's or the destination's own.
struct OpenedOutput {
  FileSizeSignalIgnored fileSizeSignalIgnored;
  OwnedFd folder;
  int folderFd = -1;  // folder's, or one the caller lends
  std::string name;
  std::optional<struct stat> replaced;
  MadeSoFar* newFileRecord = nullptr;          // set when the name must be new
  std::optional<std::string_view> unlessHeld;  // bytes that make writing needless
  bool held = false;                           // the name holds them already
  OwnedFd fd;
  std::string tempName;  // empty while the destination is written straight
  MadeSoFar temp;

  ~OpenedOutput() {
    fd.Reset();
    temp.TakeBack();
  }
};

namespace {

// A temporary name is 64 random bits: one planted ahead is a guess.
constexpr int kTempNameAttempts = 10;

// The folder part ("." for none) and the last name of a path.
std::pair<std::string, std::string> Split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// In a sticky folder only the file's owner, the folder's or root may
// rename over a name.
bool MayReplace(const WalkedName& folder, const struct stat& file) {
  const uid_t user = ::geteuid();
  return (folder.mode & S_ISVTX) == 0 || user == 0 || file.st_uid == user || folder.owner == user;
}

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The replaced file's mode, and its owner and group where this process may
// set them. A group that cannot be kept gets none of the old group's rights.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 0777;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0)
    mode &= ~static_cast<mode_t>(S_IRWXG);
  return ::fchmod(fd, mode) == 0;
}

// A short name of its own, so that it fits wherever the destination's does.
std::optional<std::string> RandomTempName() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != sizeof bits) return std::nullopt;
  char name[32];
  std::snprintf(name, sizeof name, ".stagetool-%016llx", static_cast<unsigned long long>(bits));
  return name;
}

// 0 or errno, as the helpers below.
int MakeTemp(OpenedOutput& out) {
  const SignalsHeld held;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::optional<std::string> candidate = RandomTempName();
    if (!candidate) return errno;
    out.fd = OwnedFd(::openat(out.folderFd, candidate->c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (out.fd.Valid()) {
      out.temp.Add(out.folderFd, *candidate, false);
      out.tempName = std::move(*candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int Replace(OwnedFd folder, const std::string& name, const WalkedName& folderInfo, const struct stat& file,
            OpenedOutput& out) {
  if (!MayReplace(folderInfo, file)) return EPERM;
  out.folderFd = folder.Get();
  out.folder = std::move(folder);
  out.name = name;
  out.replaced = file;
  return MakeTemp(out);
}

// A FIFO, a terminal, a socket: opened and written, never replaced.
// Blocks on a FIFO until a reader opens it, as any writer of a FIFO does.
int OpenStraight(OwnedFd folder, const std::string& name, const WalkedName& folderInfo, OpenedOutput& out) {
  OwnedFd fd(::openat(folder.Get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) {
    out.fd = std::move(fd);
    return 0;
  }
  // A regular file took its place since the look, one this process may
  // open for writing: it is replaced, not written into.
  fd.Reset();
  return Replace(std::move(folder), name, folderInfo, info, out);
}

// Whether the regular file `name`, as one look saw it (`looked`), holds
// exactly `bytes`. One that cannot be read does not.
bool Holds(int folderFd, const std::string& name, const struct stat& looked, std::string_view bytes) {
  if (looked.st_size != static_cast<off_t>(bytes.size())) return false;
  const OwnedFd fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || info.st_dev != looked.st_dev || info.st_ino != looked.st_ino)
    return false;
  // One byte more than expected shows a file that grew since the look.
  std::string held(bytes.size() + 1, '\0');
  std::size_t got = 0;
  while (got < held.size()) {
    const ssize_t n = ::read(fd.Get(), held.data() + got, held.size() - got);
    if (n > 0)
      got += static_cast<std::size_t>(n);
    else if (n == 0 || errno != EINTR)
      break;
  }
  return std::string_view(held.data(), got) == bytes;
}

// One look at `path`'s last name in its folder, links not followed, and
// what that look saw decides. The folders on the way are walked name by
// name, under the same rule for links; a link allowed as the last name is
// read and looked at anew from its own folder.
int LookAndOpen(int baseFd, const std::string& path, int& linksLeft, OpenedOutput& out) {
  const auto [folderPath, name] = Split(path);
  if (name.empty() || name == "." || name == "..") return EISDIR;
  FolderReached reached = WalkToFolder(baseFd, folderPath, FollowAsProtected, linksLeft);
  if (!reached.folder.Valid()) return reached.refusal.error;
  OwnedFd folder = std::move(reached.folder);
  const WalkedName& folderInfo = reached.info;
  const OwnedFd look(::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!look.Valid()) {
    if (errno != ENOENT) return errno;
    out.folderFd = folder.Get();
    out.folder = std::move(folder);
    out.name = name;
    return MakeTemp(out);
  }
  struct stat info {};
  if (::fstat(look.Get(), &info) != 0) return errno;
  if (S_ISLNK(info.st_mode)) {
    const WalkedName link{FileKind::Link, static_cast<unsigned>(info.st_uid),
                          static_cast<unsigned>(info.st_mode & 07777)};
    if (const std::optional<WalkRefusal> refusal = FollowAsProtected(folderInfo, link)) return refusal->error;
    if (linksLeft == 0) return ELOOP;
    --linksLeft;
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(look.Get(), "", target, sizeof target);
    if (length < 0) return errno;
    return LookAndOpen(folder.Get(), std::string(target, static_cast<std::size_t>(length)), linksLeft, out);
  }
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return OpenStraight(std::move(folder), name, folderInfo, out);
  if (out.unlessHeld && Holds(folder.Get(), name, info, *out.unlessHeld)) {
    out.held = true;
    return 0;
  }
  if (::faccessat(look.Get(), "", W_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) return errno;
  return Replace(std::move(folder), name, folderInfo, info, out);
}

// The descriptor a name such as /dev/stdout or /proc/self/fd/3 stands
// for, or -1. Judged by `path` made absolute, without "." and "..".
int DescriptorNamed(const std::string& path) {
  std::error_code failure;
  const std::string normal = std::filesystem::absolute(path, failure).lexically_normal().string();
  if (failure) return -1;
  if (normal == "/dev/stdin") return STDIN_FILENO;
  if (normal == "/dev/stdout") return STDOUT_FILENO;
  if (normal == "/dev/stderr") return STDERR_FILENO;
  for (const std::string& folder :
       {std::string("/dev/fd/"), std::string("/proc/self/fd/"), "/proc/" + std::to_string(::getpid()) + "/fd/"}) {
    if (!normal.starts_with(folder)) continue;
    const std::string_view digits = std::string_view(normal).substr(folder.size());
    int fd = -1;
    const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
    return failure == std::errc() && end == digits.data() + digits.size() ? fd : -1;
  }
  return -1;
}

// As the shell opens it: a descriptor's own name writes through that
// descriptor, with the offset and flags (O_APPEND) it has.
int OpenDescriptor(int inherited, OpenedOutput& out) {
  out.fd = OwnedFd(::fcntl(inherited, F_DUPFD_CLOEXEC, 0));
  return out.fd.Valid() ? 0 : errno;
}

// The mode and owner it ends with, then the disk.
int Finish(const OpenedOutput& out) {
  const bool moded = out.replaced ? KeepOwnerAndMode(out.fd.Get(), *out.replaced)
                                  : ::fchmod(out.fd.Get(), 0666 & ~CurrentUmask()) == 0;
  return moded && ::fsync(out.fd.Get()) == 0 ? 0 : errno;
}

// Renames `from` to `to` only if `to` does not exist.
bool RenameIfNew(int folderFd, const std::string& from, const std::string& to) {
  if (::renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Some file systems (NFS) cannot rename on that condition; a link can.
  if (errno != EINVAL || ::linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0) != 0) return false;
  ::unlinkat(folderFd, from.c_str(), 0);
  return true;
}

int PutInPlace(OpenedOutput& out) {
  const SignalsHeld held;
  if (out.newFileRecord == nullptr) {
    if (::renameat(out.folderFd, out.tempName.c_str(), out.folderFd, out.name.c_str()) != 0) return errno;
  } else {
    if (!RenameIfNew(out.folderFd, out.tempName, out.name)) return errno;
    out.newFileRecord->Add(out.folderFd, out.name, false);
  }
  out.temp.Keep();
  out.tempName.clear();
  return 0;
}

}  // namespace

// ----------------------------------------------------------------- writes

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

// ---------------------------------------------------------------- made

MadeSoFar::MadeSoFar() = default;

MadeSoFar::~MadeSoFar() { TakeBack(); }

int MadeSoFar::MakeFolder(int parentFd, const std::string& name, unsigned mode) {
  const SignalsHeld held;
  if (::mkdirat(parentFd, name.c_str(), static_cast<mode_t>(mode)) != 0) return errno;
  Add(parentFd, name, true);
  return 0;
}

void MadeSoFar::Add(int folderFd, const std::string& name, bool isFolder) {
  auto pending = std::make_unique<PendingRemoval>(PendingRemoval{folderFd, name, isFolder ? AT_REMOVEDIR : 0});
  const SignalsHeld held;
  LinkPending(*pending);
  made_.push_back(std::move(pending));
}

void MadeSoFar::TakeBack() {
  const SignalsHeld held;
  std::for_each(made_.rbegin(), made_.rend(), [](const std::unique_ptr<PendingRemoval>& made) {
    ::unlinkat(made->folderFd, made->name.c_str(), made->flags);
    UnlinkPending(*made);
  });
  made_.clear();
}

void MadeSoFar::Keep() {
  const SignalsHeld held;
  for (const auto& made : made_) UnlinkPending(*made);
  made_.clear();
}

// ---------------------------------------------------------------- output

void OpenedOutputDeleter::operator()(OpenedOutput* opened) const { delete opened; }

int OpenNamedOutput(const std::string& path, std::optional<std::string_view> unlessHeld, OpenedOutputPtr& out) {
  out.reset(new OpenedOutput);
  out->unlessHeld = unlessHeld;
  const int inherited = DescriptorNamed(path);
  int linksLeft = kMostLinksFollowed;
  return inherited >= 0 ? OpenDescriptor(inherited, *out) : LookAndOpen(AT_FDCWD, path, linksLeft, *out);
}

int OpenNewOutput(int folderFd, const std::string& name, MadeSoFar& made, OpenedOutputPtr& out) {
  out.reset(new OpenedOutput);
  out->folderFd = folderFd;
  out->name = name;
  out->newFileRecord = &made;
  return MakeTemp(*out);
}

bool HoldsAlready(const OpenedOutput& out) { return out.held; }

int OutputDescriptor(const OpenedOutput& out) { return out.fd.Get(); }

bool OverwritesSomething(const OpenedOutput& out) { return !out.held && (out.replaced || out.tempName.empty()); }

int CloseIntoPlace(OpenedOutput& out) {
  if (out.held) return 0;
  const bool replacing = !out.tempName.empty();
  int failure = replacing ? Finish(out) : 0;
  if (::close(out.fd.Release()) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure == 0 && replacing) failure = PutInPlace(out);
  return failure;
}

}  // namespace sv
