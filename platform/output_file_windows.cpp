// Output files on Windows: one look at the name decides how it is written; a
// console control handler removes what the process has made so far (a
// temporary file, a command's new files and folders) before it ends.
#define _CRT_RAND_S  // rand_s, from the system's own random source
#include <io.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/output_file.h"
#include "platform/output_file_system.h"
#include "platform/owned_fd.h"
#include "platform/wide_path.h"

namespace sv {

// A file or folder to remove if the console ends the process.
struct PendingRemoval {
  std::wstring path;
  bool isFolder;
};

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A temporary name is 64 random bits: one planted ahead is a guess.
constexpr int kTempNameAttempts = 10;

// Every record of every MadeSoFar, newest last. The control handler runs on
// a thread of its own: the lock keeps it from seeing a file made but not
// yet recorded, or moved into place but still recorded. Recursive, since a
// record is made while a file is made under it.
std::recursive_mutex pendingLock;
std::vector<PendingRemoval*> pending;

void Remove(const PendingRemoval& made) {
  if (made.isFolder)
    RemoveDirectoryW(made.path.c_str());
  else
    DeleteFileW(made.path.c_str());
}

BOOL WINAPI RemovePendingAndEnd(DWORD /*event*/) {
  const std::lock_guard<std::recursive_mutex> held(pendingLock);
  std::for_each(pending.rbegin(), pending.rend(), [](const PendingRemoval* made) { Remove(*made); });
  pending.clear();
  // Not handled: the next handler, in the end the system's, ends the process.
  return FALSE;
}

// Both with the lock held.
void LinkPending(PendingRemoval& made) {
  if (pending.empty()) SetConsoleCtrlHandler(RemovePendingAndEnd, TRUE);
  pending.push_back(&made);
}

void UnlinkPending(PendingRemoval& made) {
  const auto found = std::find(pending.begin(), pending.end(), &made);
  if (found == pending.end()) return;
  pending.erase(found);
  if (pending.empty()) SetConsoleCtrlHandler(RemovePendingAndEnd, FALSE);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The full path of `path` as Windows resolves it from the working folder.
std::wstring FullPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  full.resize(got < length ? got : 0);
  return full;
}

// The standard descriptor a name stands for, or -1. Only the names that a
// command line written for both systems would give.
int DescriptorNamed(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  return -1;
}

// A short name of its own, so that it fits wherever the destination's does.
std::optional<std::wstring> RandomTempName() {
  unsigned int high = 0;
  unsigned int low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) return std::nullopt;
  wchar_t name[32];
  std::swprintf(name, 32, L".stagetool-%08x%08x", high, low);
  return name;
}

// The file's bytes, whole; nothing if it cannot be read.
std::optional<std::string> ReadAll(HANDLE file, long long size) {
  std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t got = 0;
  DWORD n = 0;
  while (got < bytes.size() &&
         ReadFile(file, bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr) && n > 0)
    got += n;
  bytes.resize(got);
  return bytes;
}

}  // namespace

// What an OutputFile is writing: the destination's full path, and the
// handle written, a temporary file's or the destination's own.
struct OpenedOutput {
  std::wstring folder;  // ends with a separator
  std::wstring name;
  bool replaces = false;
  MadeSoFar* newFileRecord = nullptr;          // set when the name must be new
  std::optional<std::string_view> unlessHeld;  // bytes that make writing needless
  bool held = false;                           // the name holds them already
  int folderFd = -1;                           // the folder a new file is made in
  OwnedFd fd;
  std::wstring tempName;  // empty while the destination is written straight
  std::unique_ptr<PendingRemoval> temp;

  ~OpenedOutput() {
    fd.Reset();
    if (temp == nullptr) return;
    const std::lock_guard<std::recursive_mutex> held(pendingLock);
    Remove(*temp);
    UnlinkPending(*temp);
  }
};

namespace {

// 0 or errno, as the helpers below.
int MakeTemp(OpenedOutput& out) {
  const std::lock_guard<std::recursive_mutex> held(pendingLock);
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::optional<std::wstring> candidate = RandomTempName();
    if (!candidate) return EIO;
    const std::wstring path = out.folder + *candidate;
    // Shared for deletion only, so that the control handler can remove it
    // while it is open.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      out.fd = OwnedFd(DescriptorOfHandle(file));
      if (!out.fd.Valid()) {
        DeleteFileW(path.c_str());
        return errno;
      }
      out.temp = std::make_unique<PendingRemoval>(PendingRemoval{path, false});
      LinkPending(*out.temp);
      out.tempName = std::move(*candidate);
      return 0;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return SetErrnoFromLastError();
  }
  return EEXIST;
}

// Sets the folder and name of `out` from a full path.
int SplitInto(const std::wstring& full, OpenedOutput& out) {
  const std::size_t separator = full.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return ENOENT;
  out.folder = full.substr(0, separator + 1);
  out.name = full.substr(separator + 1);
  return out.name.empty() || out.name == L"." || out.name == L".." ? EISDIR : 0;
}

// What is not a regular file: opened and written, never replaced.
int OpenStraight(const std::wstring& path, OpenedOutput& out) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return SetErrnoFromLastError();
  out.fd = OwnedFd(DescriptorOfHandle(file));
  return out.fd.Valid() ? 0 : errno;
}

// One look at the name, through links, and what it saw decides.
int LookAndOpen(const std::string& path, OpenedOutput& out) {
  const std::wstring full = FullPath(path);
  if (full.empty()) return SetErrnoFromLastError();
  if (IsSeparator(full.back())) return EISDIR;
  const HANDLE look = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES | FILE_READ_DATA, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (look == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    if (failure != ERROR_FILE_NOT_FOUND) return SetErrnoFromLastError();
    if (const int split = SplitInto(full, out); split != 0) return split;
    return MakeTemp(out);
  }
  const OwnedFd looked(DescriptorOfHandle(look));
  if (!looked.Valid()) return errno;
  if (GetFileType(look) != FILE_TYPE_DISK) return OpenStraight(full, out);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(look, &info)) return SetErrnoFromLastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EISDIR;
  // The file a link resolves to is the one replaced.
  const std::wstring target = FinalPathOf(look);
  if (target.empty()) return errno;
  if (const int split = SplitInto(target, out); split != 0) return split;
  const long long size =
      static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  if (out.unlessHeld && size == static_cast<long long>(out.unlessHeld->size())) {
    const std::optional<std::string> bytes = ReadAll(look, size);
    if (bytes && *bytes == *out.unlessHeld) {
      out.held = true;
      return 0;
    }
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return EACCES;
  out.replaces = true;
  return MakeTemp(out);
}

// The bytes on the disk, then the handle closed: 0 or errno.
int FlushAndClose(OpenedOutput& out) {
  const bool flushed = FlushFileBuffers(static_cast<HANDLE>(HandleOf(out.fd.Get()))) != 0;
  const int failure = flushed ? 0 : SetErrnoFromLastError();
  out.fd.Reset();
  return failure;
}

int PutInPlace(OpenedOutput& out) {
  const std::lock_guard<std::recursive_mutex> held(pendingLock);
  const std::wstring from = out.folder + out.tempName;
  const std::wstring to = out.folder + out.name;
  // Without MOVEFILE_REPLACE_EXISTING the move fails if the name is taken.
  const DWORD replace = out.newFileRecord == nullptr ? MOVEFILE_REPLACE_EXISTING : 0;
  if (!MoveFileExW(from.c_str(), to.c_str(), replace | MOVEFILE_WRITE_THROUGH)) return SetErrnoFromLastError();
  if (out.newFileRecord != nullptr) out.newFileRecord->Add(out.folderFd, Narrow(out.name), false);
  UnlinkPending(*out.temp);
  out.temp.reset();
  out.tempName.clear();
  return 0;
}

}  // namespace

// ----------------------------------------------------------------- writes

bool WriteAll(int fd, std::string_view bytes, std::string& error) {
  const HANDLE handle = static_cast<HANDLE>(HandleOf(fd));
  if (handle == nullptr) {
    error = std::strerror(EBADF);
    return false;
  }
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    if (!WriteFile(handle, bytes.data(), piece, &written, nullptr)) {
      error = std::strerror(SetErrnoFromLastError());
      return false;
    }
    if (written == 0) {
      error = "nothing written";
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

bool WriteStandardOutput(std::string_view bytes, std::string& error) {
  if (bytes.empty()) return true;
  std::string reason;
  bool written = WriteAll(1, bytes, reason);
  if (CloseDescriptor(1) != 0 && written) {
    reason = std::strerror(errno);
    written = false;
  }
  if (!written) error = "cannot write standard output: " + reason;
  return written;
}

// ---------------------------------------------------------------- made

MadeSoFar::MadeSoFar() = default;

MadeSoFar::~MadeSoFar() { TakeBack(); }

int MadeSoFar::MakeFolder(int parentFd, const std::string& name, unsigned /*mode*/) {
  const std::wstring path = WidePathIn(parentFd, name);
  if (path.empty()) return errno;
  const std::lock_guard<std::recursive_mutex> held(pendingLock);
  if (!CreateDirectoryW(path.c_str(), nullptr)) return SetErrnoFromLastError();
  auto made = std::make_unique<PendingRemoval>(PendingRemoval{path, true});
  LinkPending(*made);
  made_.push_back(std::move(made));
  return 0;
}

void MadeSoFar::Add(int folderFd, const std::string& name, bool isFolder) {
  auto made = std::make_unique<PendingRemoval>(PendingRemoval{WidePathIn(folderFd, name), isFolder});
  const std::lock_guard<std::recursive_mutex> held(pendingLock);
  LinkPending(*made);
  made_.push_back(std::move(made));
}

void MadeSoFar::TakeBack() {
  const std::lock_guard<std::recursive_mutex> held(pendingLock);
  std::for_each(made_.rbegin(), made_.rend(), [](const std::unique_ptr<PendingRemoval>& made) {
    Remove(*made);
    UnlinkPending(*made);
  });
  made_.clear();
}

void MadeSoFar::Keep() {
  const std::lock_guard<std::recursive_mutex> held(pendingLock);
  for (const auto& made : made_) UnlinkPending(*made);
  made_.clear();
}

// ---------------------------------------------------------------- output

void OpenedOutputDeleter::operator()(OpenedOutput* opened) const { delete opened; }

int OpenNamedOutput(const std::string& path, std::optional<std::string_view> unlessHeld, OpenedOutputPtr& out) {
  out.reset(new OpenedOutput);
  out->unlessHeld = unlessHeld;
  const int inherited = DescriptorNamed(path);
  if (inherited < 0) return LookAndOpen(path, *out);
  // As the shell hands it over: the same handle, with its own position.
  out->fd = OwnedFd(::_dup(inherited));
  return out->fd.Valid() ? 0 : errno;
}

int OpenNewOutput(int folderFd, const std::string& name, MadeSoFar& made, OpenedOutputPtr& out) {
  out.reset(new OpenedOutput);
  out->folder = WidePathIn(folderFd, "");
  out->name = Widen(name);
  out->newFileRecord = &made;
  out->folderFd = folderFd;
  return out->folder.empty() ? errno : MakeTemp(*out);
}

bool HoldsAlready(const OpenedOutput& out) { return out.held; }

int OutputDescriptor(const OpenedOutput& out) { return out.fd.Get(); }

bool OverwritesSomething(const OpenedOutput& out) { return !out.held && (out.replaces || out.tempName.empty()); }

int CloseIntoPlace(OpenedOutput& out) {
  if (out.held) return 0;
  if (out.tempName.empty()) return CloseDescriptor(out.fd.Release()) == 0 ? 0 : errno;
  const int failure = FlushAndClose(out);
  return failure == 0 ? PutInPlace(out) : failure;
}

}  // namespace sv
