// A file mapped read-only into memory, the way FreeType reads fonts by
// itself: pages come in as they are touched, with no copy. POSIX maps it
// with mmap, Windows with a file mapping; the path is UTF-8 on both.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace sv {

class MappedFile {
 public:
  // The mapping of the regular, non-empty file at `path`; nothing, with
  // `error` saying why, otherwise.
  static std::optional<MappedFile> Open(const std::string& path, std::string& error);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const void* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
  static void Unmap(void* data, std::size_t size);

  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace sv
