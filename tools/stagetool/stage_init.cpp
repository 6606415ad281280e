// Every file is written whole under a temporary name in its own folder's
// descriptor and renamed to its name only if nothing is there, so nothing
// that exists, nor a link planted in the stage folder, is ever written
// through. A failure, or a signal, takes back the files and folders made.
#include "tools/stagetool/stage_init.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/file_facts.h"
#include "platform/folder_walk.h"
#include "platform/output_file.h"
#include "platform/owned_fd.h"
#include "platform/path_names.h"
#include "platform/program_folder.h"

namespace sv {

namespace {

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
  // As the user will see it: joined to `folder` with the separator it uses.
  std::string PathIn(const std::string& folder) const {
    return JoinPath(inMedia ? JoinPath(folder, kMediaFolder) : folder, name);
  }
};

bool ReadSource(const std::string& path, std::string& bytes, std::string& error) {
  const OwnedFd fd(OpenToRead(path));
  char buffer[4096];
  while (fd.Valid()) {
    const long long n = ReadSome(fd.Get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  error = "cannot read " + path + ": " + Reason(errno);
  return false;
}

bool ReadSources(const std::string& mediaSource, std::vector<NewFile>& files, std::string& error) {
  for (const char* name : kMediaFiles) {
    NewFile& file = files.emplace_back(NewFile{true, name, {}});
    if (!ReadSource(JoinPath(mediaSource, name), file.bytes, error)) return false;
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
  const std::string root = PathRoot(folder);
  OwnedFd current = open(kWorkingFolder, root.empty() ? "." : root);
  std::string reached = root;
  for (const std::string& part : PathNames(folder)) {
    if (!current.Valid()) break;
    reached = JoinPath(reached, part);
    OwnedFd next = open(current.Get(), part);
    if (!next.Valid() && failure == ENOENT) {
      const int madeFailure = made.MakeFolder(current.Get(), part, 0755);
      if (madeFailure != 0 && madeFailure != EEXIST) {
        error = "cannot make " + reached + ": " + Reason(madeFailure);
        return OwnedFd(-1);
      }
      next = open(current.Get(), part);
    }
    onTheWay.push_back(std::move(current));
    current = std::move(next);
  }
  if (!current.Valid()) error = "cannot open " + (reached.empty() ? folder : reached) + ": " + Reason(failure);
  return current;
}

// Whether `relative` names anything in the stage folder, links included;
// `shownPath` is its name in messages. Fails (with `error`) for anything
// that cannot be looked at.
bool Exists(int folderFd, const std::string& relative, const std::string& shownPath, std::optional<FileFacts>& facts,
            std::string& error) {
  facts = FactsOfName(folderFd, relative);
  if (facts) {
    error = shownPath + " already exists; init writes nothing";
    return true;
  }
  if (errno == ENOENT) return false;
  error = "cannot look at " + shownPath + ": " + Reason(errno);
  return true;
}

// An existing media/ is fine if it is a folder of its own, not a link to one.
bool NothingInTheWay(int folderFd, const std::string& folder, const std::vector<NewFile>& files, std::string& error) {
  std::optional<FileFacts> facts;
  if (Exists(folderFd, kMediaFolder, JoinPath(folder, kMediaFolder), facts, error) &&
      !(facts && facts->kind == FileKind::Folder)) {
    return false;
  }
  for (const NewFile& file : files) {
    if (Exists(folderFd, file.Relative(), file.PathIn(folder), facts, error)) return false;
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
    error = "cannot make " + JoinPath(folder, kMediaFolder) + ": " + Reason(failure);
    return OwnedFd(-1);
  }
  OwnedFd fd(OpenSubfolder(folderFd, kMediaFolder));
  if (!fd.Valid()) error = "cannot open " + JoinPath(folder, kMediaFolder) + ": " + Reason(errno);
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
    written = written && WriteNewFile(fd, file.PathIn(folder), file, made, error);
  }
  if (written) made.Keep();
  return written;
}

}  // namespace sv
