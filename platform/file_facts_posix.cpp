// File facts from fstat and fstatat; descriptors are the kernel's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_facts.h"
#include "platform/owned_fd.h"

namespace sv {

// With AT_FDCWD, fstatat resolves a relative name against the working folder, so callers pass this
// wherever a folder descriptor is expected.
const int kWorkingFolder = AT_FDCWD;

namespace {

FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

FileFacts FactsOf(const struct stat& info) {
  return FileFacts{KindOf(info.st_mode), static_cast<long long>(info.st_size),
                   static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
}

}  // namespace

int CloseDescriptor(int fd) { return ::close(fd); }

int OpenToRead(const std::string& nativePath) {
  // O_NONBLOCK so that a FIFO in the file's place cannot hang the open.
  return ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

std::optional<FileFacts> FactsOfOpen(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FactsOf(info);
}

std::optional<FileFacts> FactsOfName(int folderFd, const std::string& name) {
  struct stat info {};
  // Without AT_SYMLINK_NOFOLLOW a link would report its target's kind and size, and a dangling one
  // would fail.
  if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FactsOf(info);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // Unlike FactsOfName, stat follows links, so a link and its target compare equal. Inode numbers
  // repeat across devices, so both fields must match.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

long long ReadSome(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    // A successful read leaves errno stale, so it counts only when n is negative. Descriptors from
    // OpenToRead are non-blocking: a FIFO with a writer but no data gives -1 with EAGAIN, which is
    // not retried.
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace sv
