// The program finds itself through /proc/self/exe. Nothing of the machine it
// was built on is kept in it: the installed layout is relative to bin/, and
// the build tree names itself in a file of its own.
#include "platform/program_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/folder_walk.h"
#include "platform/owned_fd.h"

namespace sv {

namespace {

namespace fs = std::filesystem;

// Why a file or folder could be changed by someone other than root or this
// user, or nothing when it cannot.
std::optional<std::string> Distrust(const WalkedName& name) {
  if (name.kind == FileKind::Link) return "is a symbolic link";
  if (name.owner != 0 && name.owner != ::geteuid())
    return "belongs to uid " + std::to_string(name.owner) + ", neither root nor this user";
  if (name.mode & S_IWOTH) return std::string("is writable by others");
  if (name.mode & S_IWGRP) return std::string("is writable by its group");
  return std::nullopt;
}

// "/usr/bin/.." as "/usr".
fs::path Normal(const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  return normal.has_filename() || !normal.has_relative_path() ? normal : normal.parent_path();
}

// Every folder on the way must be trusted, and a link never is: none is followed.
std::optional<WalkRefusal> TrustedOnTheWay(const WalkedName&, const WalkedName& reached) {
  std::optional<std::string> reason = Distrust(reached);
  if (!reason) return std::nullopt;
  return WalkRefusal{EACCES, std::move(*reason)};
}

bool Trusted(int fd, const fs::path& shown, std::string& error) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = "cannot look at " + shown.string() + ": " + std::strerror(errno);
    return false;
  }
  const FileKind kind = S_ISLNK(info.st_mode) ? FileKind::Link : FileKind::Other;
  const std::optional<std::string> reason =
      Distrust(WalkedName{kind, static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 07777)});
  if (reason) error = shown.string() + " " + *reason;
  return !reason;
}

// Whether `folder` is the build tree's, by its marker, and if so the source
// tree's sample stage that the marker names. False, with `error`, when the
// marker cannot be trusted or read.
bool ReadBuildTreeMarker(const std::string& folder, std::optional<std::string>& media, std::string& error) {
  struct stat info {};
  const fs::path marker = fs::path(folder) / kBuildTreeMarker;
  if (::lstat(marker.c_str(), &info) != 0 && errno == ENOENT) return true;
  const OwnedFd fd(OpenTrusted(folder, kBuildTreeMarker, O_RDONLY, error));
  if (fd.Get() < 0) return false;
  char text[4096];
  ssize_t got = 0;
  do {
    got = ::read(fd.Get(), text, sizeof text);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    error = "cannot read " + marker.string() + ": " + std::strerror(errno);
    return false;
  }
  const std::string contents(text, static_cast<std::size_t>(got));
  media = contents.substr(0, contents.find('\n'));
  return true;
}

}  // namespace

int OpenTrusted(const std::string& folder, const std::string& relative, int flags, std::string& error) {
  const OwnedFd start(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (start.Get() < 0) {
    error = "cannot open " + folder + ": " + std::strerror(errno);
    return -1;
  }
  if (!Trusted(start.Get(), folder, error)) return -1;
  const fs::path names(relative);
  int linksLeft = 0;
  const FolderReached reached = WalkToFolder(start.Get(), names.parent_path(), TrustedOnTheWay, linksLeft);
  if (!reached.folder.Valid()) {
    const std::string shown = Normal(fs::path(folder) / reached.walked).string();
    const WalkRefusal& refusal = reached.refusal;
    error =
        refusal.why.empty() ? "cannot open " + shown + ": " + std::strerror(refusal.error) : shown + " " + refusal.why;
    return -1;
  }
  // With O_PATH, a link opens as itself and is refused as one.
  const fs::path shown = Normal(fs::path(folder) / names);
  OwnedFd file(::openat(reached.folder.Get(), names.filename().c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (file.Get() < 0) {
    error = "cannot open " + shown.string() + ": " + std::strerror(errno);
    return -1;
  }
  return Trusted(file.Get(), shown, error) ? file.Release() : -1;
}

bool FindProgramFiles(ProgramFiles& files, std::string& error) {
  std::error_code failure;
  const fs::path bin = fs::read_symlink("/proc/self/exe", failure).parent_path();
  if (failure) {
    error = "cannot find this program's folder through /proc/self/exe: " + failure.message();
    return false;
  }
  files.folder = bin.string();
  std::optional<std::string> buildTreeMedia;
  if (!ReadBuildTreeMarker(files.folder, buildTreeMedia, error)) return false;
  files.viewProgram = buildTreeMedia ? "stagetool-view" : STAGETOOL_VIEW_FROM_BIN;
  files.sampleMedia = buildTreeMedia ? *buildTreeMedia : (bin / STAGEVIEW_MEDIA_FROM_BIN).lexically_normal().string();
  return true;
}

}  // namespace sv
