// Plain reads of files and what the program relies on knowing about one:
// its kind, its size and which file it is. Errors are errno values on both
// systems (the Windows side turns its own codes into the nearest one), so
// that messages read the same everywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace sv {

// The working folder, where a folder descriptor is asked for.
extern const int kWorkingFolder;

enum class FileKind { Regular, Folder, Link, Other };

struct FileFacts {
  FileKind kind = FileKind::Other;
  long long size = 0;
  // Equal for two names of one file, different for two files. POSIX: the
  // device and inode; Windows: the volume serial and the file index.
  unsigned long long volume = 0;
  unsigned long long index = 0;
};

// Opens `nativePath` for reading, never blocking on a FIFO or device in a
// file's place. A descriptor, or -1 with errno set.
int OpenToRead(const std::string& nativePath);

// Facts of an open descriptor; nothing, with errno set, when it cannot look.
std::optional<FileFacts> FactsOfOpen(int fd);

// Facts of `name` in the folder descriptor `folderFd` (or kWorkingFolder),
// a link or reparse point seen as itself, never followed.
std::optional<FileFacts> FactsOfName(int folderFd, const std::string& name);

// Whether the two paths name one existing file (through links too); false
// when either cannot be looked at.
bool SameFile(const std::string& a, const std::string& b);

// Reads up to `size` bytes, going on after interruptions: the count read,
// 0 at the end of the file, -1 with errno set.
long long ReadSome(int fd, void* buffer, std::size_t size);

// Reads up to `limit` bytes into `bytes`; fewer only at the end of the
// file. False, with errno set, on a read error.
bool ReadUpTo(int fd, std::size_t limit, std::string& bytes);

}  // namespace sv
