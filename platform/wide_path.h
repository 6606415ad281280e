// The edge between UTF-8 inside the program and Windows' UTF-16 calls, for
// the Windows files of platform/ only (wide_path_windows.cpp; POSIX has no
// such edge, so no twin).
#pragma once

#include <string>
#include <string_view>

namespace sv {

// UTF-8 to UTF-16 and back. Bytes that are not UTF-8 become U+FFFD, as
// Windows turns them; nothing on either side is cut short.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The errno value nearest to a Windows error code, so that a message says
// what Linux would say ("No such file or directory").
int ErrnoFromWindows(unsigned long code);
// Sets errno from GetLastError(); returns the errno value.
int SetErrnoFromLastError();

// `name` (one name or a relative path, '/' or '\') in the folder of the
// descriptor `folderFd`, or of the working folder for kWorkingFolder, as a
// full wide path; an absolute `name` stands alone. Empty, with errno set,
// when the folder's path cannot be had.
std::wstring WidePathIn(int folderFd, const std::string& name);

// The full path of what `handle` has open, links resolved, without the
// "\\?\" prefix; empty, with errno set, when it cannot be had.
std::wstring FinalPathOf(void* handle);

// A descriptor over a handle opened with CreateFileW (given as `void*`);
// the handle is closed if none can be had. -1 with errno set.
int DescriptorOfHandle(void* handle);
// The handle under a descriptor, or nullptr.
void* HandleOf(int fd);

}  // namespace sv
