// The mapping through a read-only file mapping object; neither the file's
// handle nor the mapping's is needed once the view is made.
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/mapped_file.h"
#include "platform/wide_path.h"

namespace sv {

namespace {

// Closes a handle when it goes.
struct ClosedHandle {
  // Both failure values must be skipped on closing: CreateFileW reports failure as
  // INVALID_HANDLE_VALUE, CreateFileMappingW as null.
  explicit ClosedHandle(HANDLE h) : handle(h) {}
  HANDLE handle;
  ~ClosedHandle() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  ClosedHandle(const ClosedHandle&) = delete;
  ClosedHandle& operator=(const ClosedHandle&) = delete;
};

// Call it straight after the failing call, before another one replaces the thread's last error.
std::string LastErrorText() { return std::strerror(SetErrnoFromLastError()); }

}  // namespace

std::optional<MappedFile> MappedFile::Open(const std::string& path, std::string& error) {
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder open too, so that the attribute test below can name
  // the reason. With no FILE_SHARE_WRITE, the open fails while another handle has the file open
  // for writing.
  const ClosedHandle file{CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (file.handle == INVALID_HANDLE_VALUE) {
    error = LastErrorText();
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.handle) != FILE_TYPE_DISK) {
    error = "not a regular file";
    return std::nullopt;
  }
  if (!GetFileInformationByHandle(file.handle, &info)) {
    error = LastErrorText();
    return std::nullopt;
  }
  // Widened before the shift, which would be undefined on 32 bits: high 1 and low 5 give
  // 4294967301.
  const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    error = "not a regular file";
    return std::nullopt;
  }
  // Windows cannot make a mapping of an empty file, so this comes before the attempt.
  if (size == 0) {
    error = "empty file";
    return std::nullopt;
  }
  const ClosedHandle mapping{CreateFileMappingW(file.handle, nullptr, PAGE_READONLY, 0, 0, nullptr)};
  // A length of 0 maps from the offset to the end of the file.
  void* data = mapping.handle != nullptr ? MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0) : nullptr;
  if (data == nullptr) {
    error = LastErrorText();
    return std::nullopt;
  }
  return MappedFile(data, static_cast<std::size_t>(size));
}

// The base address alone identifies the view.
void MappedFile::Unmap(void* data, std::size_t) { UnmapViewOfFile(data); }

}  // namespace sv
