// The mapping through mmap, of a descriptor closed once mapped.
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sv {

std::optional<MappedFile> MappedFile::Open(const std::string& path, std::string& error) {
  // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before the check below
  // could refuse it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  // Stays MAP_FAILED on each failing branch, so all of them reach the one close below.
  void* data = MAP_FAILED;
  if (fstat(fd, &info) != 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = "not a regular file";
  } else if (info.st_size == 0) {
    // Tested first because mmap rejects a length of zero with a bare "Invalid argument".
    error = "empty file";
  } else {
    data = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) error = std::strerror(errno);
  }
  // The error text is already taken by now, since close may change errno.
  close(fd);  // the mapping stays without it
  if (data == MAP_FAILED) return std::nullopt;
  return MappedFile(data, static_cast<std::size_t>(info.st_size));
}

void MappedFile::Unmap(void* data, std::size_t size) { munmap(data, size); }

}  // namespace sv
