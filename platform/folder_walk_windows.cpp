// The folder a path names, opened in one step: Windows resolves the path,
// reparse points included (the header says why that is enough here).
#include <windows.h>

#include <cerrno>

#include "platform/folder_walk.h"
#include "platform/wide_path.h"

namespace sv {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A descriptor of the folder at `path`; `flags` may add
// FILE_FLAG_OPEN_REPARSE_POINT. -1 with errno set; ENOTDIR for anything but
// a folder, a reparse point opened as itself included.
int OpenFolder(const std::wstring& path, DWORD flags) {
  if (path.empty()) return -1;
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | FILE_TRAVERSE, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = GetFileInformationByHandle(handle, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  if (!folder) {
    CloseHandle(handle);
    errno = ENOTDIR;
    return -1;
  }
  return DescriptorOfHandle(handle);
}

}  // namespace

std::optional<WalkRefusal> FollowAsProtected(const WalkedName&, const WalkedName&) { return std::nullopt; }

// Windows bounds the reparse points it follows itself: none is counted here.
FolderReached WalkToFolder(int startFd, const std::string& path, const WalkRule& rule, int& /*linksLeft*/) {
  FolderReached reached;
  reached.walked = path;
  const WalkedName folder{FileKind::Folder, 0, 0};
  reached.folder = OwnedFd(OpenFolder(WidePathIn(startFd, path.empty() ? "." : path), 0));
  if (!reached.folder.Valid()) {
    reached.refusal.error = errno;
    return reached;
  }
  reached.info = folder;
  if (std::optional<WalkRefusal> refusal = rule(folder, folder)) {
    reached.folder.Reset();
    reached.refusal = std::move(*refusal);
  }
  return reached;
}

int OpenSubfolder(int folderFd, const std::string& name) {
  return OpenFolder(WidePathIn(folderFd, name), FILE_FLAG_OPEN_REPARSE_POINT);
}

}  // namespace sv
