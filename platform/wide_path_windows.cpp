// UTF-8 and UTF-16 through MultiByteToWideChar and WideCharToMultiByte;
// folder descriptors name their folders through GetFinalPathNameByHandleW.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/file_facts.h"
#include "platform/wide_path.h"

namespace sv {

namespace {

// Turns the program's UTF-8 names and integer descriptors into the wide paths and handles Windows
// calls take, and their failures into errno values. WidePathIn widens a name and, unless it is
// absolute, puts before it the working folder or the path found through HandleOf and FinalPath. A
// path that cannot be had comes back empty with errno set, mostly by SetErrnoFromLastError, which
// must run before another Windows call replaces the last error.
bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// "C:\...", "\\server\share\..." or "\..." : not to be joined to a folder.
bool IsAbsolute(std::wstring_view path) {
  return (path.size() >= 2 && path[1] == L':') || (!path.empty() && IsSeparator(path[0]));
}

// The full path of what `handle` has open, without the "\\?\" that
// GetFinalPathNameByHandleW puts before it (so that "." and ".." in a name
// joined to it are resolved as in any other path).
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      SetErrnoFromLastError();
      return {};
    }
    // A buffer that is too small makes the call return the size needed, terminator included; one
    // that fits, the length without it. Anything not below the buffer's size therefore means grow
    // and ask again.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length + 1);
  }
  constexpr std::wstring_view kLong = L"\\\\?\\";
  constexpr std::wstring_view kLongUnc = L"\\\\?\\UNC\\";
  // Tested first because this prefix also begins with the shorter one, whose removal alone would
  // leave the relative path "UNC\server\share" instead of "\\server\share".
  if (path.starts_with(kLongUnc)) return L"\\\\" + path.substr(kLongUnc.size());
  if (path.starts_with(kLong)) return path.substr(kLong.size());
  return path;
}

std::wstring WorkingFolder() {
  // This call counts the terminator and the next does not: "C:\a" gives 5, then 4.
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring path(length, L'\0');
  const DWORD got = GetCurrentDirectoryW(length, path.data());
  if (got == 0 || got >= length) {
    SetErrnoFromLastError();
    return {};
  }
  path.resize(got);
  return path;
}

}  // namespace

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call only measures. With an explicit size no terminator is counted and zero bytes
  // convert like others; a size of 0 would be an error, hence the early return.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // For CP_UTF8 the last two arguments must be null, or the call fails.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

int ErrnoFromWindows(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

int SetErrnoFromLastError() {
  errno = ErrnoFromWindows(GetLastError());
  return errno;
}

std::wstring WidePathIn(int folderFd, const std::string& name) {
  std::wstring wide = Widen(name);
  if (IsAbsolute(wide)) return wide;
  std::wstring folder;
  if (folderFd == kWorkingFolder) {
    folder = WorkingFolder();
  } else if (HANDLE handle = static_cast<HANDLE>(HandleOf(folderFd)); handle != nullptr) {
    folder = FinalPath(handle);
  } else {
    errno = EBADF;
    return {};
  }
  if (folder.empty()) return {};
  // A drive's root, "C:\", already ends in a separator; "C:\stage" does not.
  if (!IsSeparator(folder.back())) folder += L'\\';
  return wide.empty() ? folder : folder + wide;
}

std::wstring FinalPathOf(void* handle) { return FinalPath(static_cast<HANDLE>(handle)); }

int DescriptorOfHandle(void* handle) {
  // On success the descriptor owns the handle, and closing it closes both. Binary mode keeps CR LF
  // pairs untranslated, so offsets match the file's bytes.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

void* HandleOf(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  // -1 is a bad descriptor, -2 a standard stream with nothing attached. The handle still belongs
  // to the descriptor, so callers must not close it.
  return handle == -1 || handle == -2 ? nullptr : reinterpret_cast<void*>(handle);
}

}  // namespace sv
