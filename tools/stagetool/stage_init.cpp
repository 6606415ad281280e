// Every file is written whole under a temporary name in its own folder's
// descriptor and renamed to its name only if nothing is there, so nothing
// that exists, nor a link planted in the stage folder, is ever written
// through. A failure, or a signal, takes back the files and folders made.
#include "tools/stagetool/stage_init.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/folder_walk.h"
#include "platform/output_file.h"
#include "platform/owned_fd.h"
#include "platform/program_folder.h"

namespace sv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMediaFolder = "media";
// The sample stage, then the sprites stageview loads at start.
constexpr std::array<const char*, 7> kMediaFiles = {"mapdata.txt",      "smp2_chara01.png", "smp2_block.png",
                                                    "smp2_chara02.png", "smp2_chara03.png", "smp2_knife.png",
                                                    "smp2_bullet.png"};
constexpr const char* kEditorConfigName = ".editorconfig";
// No charset: the map's bytes are cells, not text in any encoding.
constexpr const char* kEditorConfig = R"(# stageview reads media/mapdata.txt byte by byte, one byte a cell, and ends
# its rows only at CR LF: keep the line ends and every byte as they are.
root = true

[media/mapdata.txt]
end_of_line = crlf
trim_trailing_whitespace = false
insert_final_newline = false
)";

std::string Reason(int error) { return std::generic_category().message(error); }

struct NewFile {
  bool inMedia;
  std::string name;
  std::string bytes;

  std::string Relative() const { return inMedia ? std::string(kMediaFolder) + "/" + name : name; }
};

bool ReadSource(const fs::path& path, std::string& bytes, std::string& error) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char buffer[4096];
  while (fd.Valid()) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n > 0)
      bytes.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  error = "cannot read " + path.string() + ": " + Reason(errno);
  return false;
}

bool ReadSources(const std::string& mediaSource, std::vector<NewFile>& files, std::string& error) {
  for (const char* name : kMediaFiles) {
    NewFile& file = files.emplace_back(NewFile{true, name, {}});
    if (!ReadSource(fs::path(mediaSource) / name, file.bytes, error)) return false;
  }
  files.push_back(NewFile{false, kEditorConfigName, kEditorConfig});
  return true;
}

// The stage folder, made with its parents where they are missing, each
// recorded in `made`. `onTheWay` keeps the folders above it open for
// those records. A link on the way is followed only as the safe writer
// follows one (never another user's in a sticky shared folder).
OwnedFd OpenStageFolder(const std::string& folder, MadeSoFar& made, std::vector<OwnedFd>& onTheWay,
                        std::string& error) {
  int linksLeft = kMostLinksFollowed;
  int failure = 0;
  const auto open = [&linksLeft, &failure](int parentFd, const std::string& name) {
    FolderReached reached = WalkToFolder(parentFd, name, FollowAsProtected, linksLeft);
    failure = reached.refusal.error;
    return std::move(reached.folder);
  };
  OwnedFd current = open(AT_FDCWD, folder.starts_with('/') ? "/" : ".");
  fs::path reached = folder.starts_with('/') ? "/" : "";
  for (const fs::path& part : fs::path(folder).relative_path()) {
    if (!current.Valid()) break;
    if (part.empty()) continue;
    reached /= part;
    OwnedFd next = open(current.Get(), part);
    if (!next.Valid() && failure == ENOENT) {
      const int madeFailure = made.MakeFolder(current.Get(), part, 0755);
      if (madeFailure != 0 && madeFailure != EEXIST) {
        error = "cannot make " + reached.string() + ": " + Reason(madeFailure);
        return OwnedFd(-1);
      }
      next = open(current.Get(), part);
    }
    onTheWay.push_back(std::move(current));
    current = std::move(next);
  }
  if (!current.Valid()) error = "cannot open " + (reached.empty() ? folder : reached.string()) + ": " + Reason(failure);
  return current;
}

// Whether `relative` names anything in the stage folder, links included.
// Fails (with `error`) for anything that cannot be looked at.
bool Exists(int folderFd, const std::string& folder, const std::string& relative, struct stat& info,
            std::string& error) {
  if (::fstatat(folderFd, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    error = (fs::path(folder) / relative).string() + " already exists; init writes nothing";
    return true;
  }
  if (errno == ENOENT) return false;
  error = "cannot look at " + (fs::path(folder) / relative).string() + ": " + Reason(errno);
  return true;
}

// An existing media/ is fine if it is a folder of its own, not a link to one.
bool NothingInTheWay(int folderFd, const std::string& folder, const std::vector<NewFile>& files, std::string& error) {
  struct stat info {};
  if (Exists(folderFd, folder, kMediaFolder, info, error) && !S_ISDIR(info.st_mode)) return false;
  for (const NewFile& file : files) {
    if (Exists(folderFd, folder, file.Relative(), info, error)) return false;
  }
  return true;
}

// Written whole under a temporary name, then given its own name only if
// nothing has taken it meanwhile.
bool WriteNewFile(int folderFd, const std::string& shownPath, const NewFile& file, MadeSoFar& made,
                  std::string& error) {
  OutputFile output;
  return output.OpenNew(folderFd, file.name, shownPath, made, error) && output.Write(file.bytes, error) &&
         output.Commit(error);
}

// media/ as a descriptor: made if missing, never through a link.
OwnedFd OpenMediaFolder(int folderFd, const std::string& folder, MadeSoFar& made, std::string& error) {
  const int failure = made.MakeFolder(folderFd, kMediaFolder, 0755);
  if (failure != 0 && failure != EEXIST) {
    error = "cannot make " + (fs::path(folder) / kMediaFolder).string() + ": " + Reason(failure);
    return OwnedFd(-1);
  }
  OwnedFd fd(::openat(folderFd, kMediaFolder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) error = "cannot open " + (fs::path(folder) / kMediaFolder).string() + ": " + Reason(errno);
  return fd;
}

}  // namespace

bool SampleMediaFolder(std::string& mediaFolder, std::string& error) {
  ProgramFiles files;
  if (!FindProgramFiles(files, error)) return false;
  mediaFolder = files.sampleMedia;
  return true;
}

bool InitStage(const std::string& folder, const std::string& mediaSource, std::string& error) {
  std::vector<NewFile> files;
  if (!ReadSources(mediaSource, files, error)) return false;
  // The folders first: what was made is taken back before they close.
  std::vector<OwnedFd> onTheWay;
  OwnedFd stageFd(-1);
  OwnedFd mediaFd(-1);
  MadeSoFar made;
  stageFd = OpenStageFolder(folder, made, onTheWay, error);
  if (!stageFd.Valid() || !NothingInTheWay(stageFd.Get(), folder, files, error)) return false;

  mediaFd = OpenMediaFolder(stageFd.Get(), folder, made, error);
  bool written = mediaFd.Valid();
  for (const NewFile& file : files) {
    const int fd = file.inMedia ? mediaFd.Get() : stageFd.Get();
    written = written && WriteNewFile(fd, (fs::path(folder) / file.Relative()).string(), file, made, error);
  }
  if (written) made.Keep();
  return written;
}

}  // namespace sv
