// The program finds itself through GetModuleFileNameW. The package puts
// media\ beside the programs; the build tree names its sample stage in the
// marker file, as on POSIX. Folder rights are the installer's or the user's
// who unzipped it: there is no owner and mode to check as POSIX does.
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/file_facts.h"
#include "platform/owned_fd.h"
#include "platform/program_folder.h"
#include "platform/wide_path.h"

namespace sv {

namespace {

// The full path of this program's own .exe.
std::optional<std::wstring> ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::nullopt;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The marker's first line, nothing when there is no marker. False, with
// `error`, when it is there but cannot be read.
bool ReadBuildTreeMarker(const std::string& folder, std::optional<std::string>& media, std::string& error) {
  const std::string marker = folder + "\\" + kBuildTreeMarker;
  const OwnedFd fd(OpenToRead(marker));
  if (!fd.Valid() && errno == ENOENT) return true;
  std::string contents;
  if (!fd.Valid() || !ReadUpTo(fd.Get(), 4096, contents)) {
    error = "cannot read " + marker + ": " + std::strerror(errno);
    return false;
  }
  media = contents.substr(0, contents.find_first_of("\r\n"));
  return true;
}

}  // namespace

bool FindProgramFiles(ProgramFiles& files, std::string& error) {
  const std::optional<std::wstring> program = ProgramPath();
  if (!program) {
    error = "cannot find this program's folder: " + std::string(std::strerror(SetErrnoFromLastError()));
    return false;
  }
  files.folder = Narrow(program->substr(0, program->find_last_of(L"\\/")));
  std::optional<std::string> buildTreeMedia;
  if (!ReadBuildTreeMarker(files.folder, buildTreeMedia, error)) return false;
  files.viewProgram.clear();
  files.sampleMedia = buildTreeMedia ? *buildTreeMedia : files.folder + "\\media";
  return true;
}

}  // namespace sv
