// File facts from GetFileInformationByHandle. Descriptors are the C
// runtime's, each over a handle; reads go to the handle, never through the
// runtime's text mode.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>

#include "platform/file_facts.h"
#include "platform/owned_fd.h"
#include "platform/wide_path.h"

namespace sv {

// Not a descriptor the C runtime hands out.
const int kWorkingFolder = -100;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::optional<FileFacts> FactsOfHandle(HANDLE handle) {
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
      SetErrnoFromLastError();
      return std::nullopt;
    }
    return FileFacts{};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) {
    SetErrnoFromLastError();
    return std::nullopt;
  }
  FileFacts facts;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    facts.kind = FileKind::Link;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    facts.kind = FileKind::Folder;
  else
    facts.kind = FileKind::Regular;
  facts.size = static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  facts.volume = info.dwVolumeSerialNumber;
  facts.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return facts;
}

// Facts of the file at a wide path; `flags` may add FILE_FLAG_OPEN_REPARSE_POINT.
std::optional<FileFacts> FactsOfPath(const std::wstring& path, DWORD flags) {
  if (path.empty()) return std::nullopt;
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return std::nullopt;
  }
  std::optional<FileFacts> facts = FactsOfHandle(handle);
  CloseHandle(handle);
  return facts;
}

}  // namespace

int CloseDescriptor(int fd) { return _close(fd); }

int OpenToRead(const std::string& nativePath) {
  // Backup semantics let a folder open too, so that it is told apart as one.
  const HANDLE handle = CreateFileW(Widen(nativePath).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return -1;
  }
  return DescriptorOfHandle(handle);
}

std::optional<FileFacts> FactsOfOpen(int fd) {
  const HANDLE handle = static_cast<HANDLE>(HandleOf(fd));
  if (handle == nullptr) {
    errno = EBADF;
    return std::nullopt;
  }
  return FactsOfHandle(handle);
}

std::optional<FileFacts> FactsOfName(int folderFd, const std::string& name) {
  return FactsOfPath(WidePathIn(folderFd, name), FILE_FLAG_OPEN_REPARSE_POINT);
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileFacts> first = FactsOfPath(Widen(a), 0);
  const std::optional<FileFacts> second = FactsOfPath(Widen(b), 0);
  return first && second && first->volume == second->volume && first->index == second->index;
}

long long ReadSome(int fd, void* buffer, std::size_t size) {
  const HANDLE handle = static_cast<HANDLE>(HandleOf(fd));
  if (handle == nullptr) {
    errno = EBADF;
    return -1;
  }
  DWORD got = 0;
  const DWORD want = size > INT_MAX ? INT_MAX : static_cast<DWORD>(size);
  if (ReadFile(handle, buffer, want, &got, nullptr)) return got;
  // The writer of a pipe closing is its end, as on POSIX.
  if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
  SetErrnoFromLastError();
  return -1;
}

}  // namespace sv
