// Every file is made with O_CREAT | O_EXCL | O_NOFOLLOW under a descriptor of
// its own folder, so nothing that exists, nor a link planted in the stage
// folder, is ever written through. Everything is checked before the first
// write, and a failure takes back what the run has made.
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

#include "tools/stagetool/program_folder.h"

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

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes now, to see the error a late write may report there.
  bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

struct NewFile {
  bool inMedia;
  std::string name;
  std::string bytes;

  std::string Relative() const { return inMedia ? std::string(kMediaFolder) + "/" + name : name; }
};

bool ReadSource(const fs::path& path, std::string& bytes, std::string& error) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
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

// The stage folder, made with its parents if it is missing.
Fd OpenStageFolder(const std::string& folder, std::string& error) {
  const auto open = [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); };
  Fd fd(open());
  if (!fd.Valid() && errno == ENOENT) {
    std::error_code failure;
    fs::create_directories(folder, failure);
    if (failure) {
      error = "cannot make " + folder + ": " + failure.message();
      return fd;
    }
    fd = Fd(open());
  }
  if (!fd.Valid()) error = "cannot open " + folder + ": " + Reason(errno);
  return fd;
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

// What this run has made, so that a failure can take it back, newest first.
class MadeSoFar {
 public:
  void Add(int folderFd, const std::string& name, int flags) { made_.push_back({folderFd, name, flags}); }
  void TakeBack() const {
    std::for_each(made_.rbegin(), made_.rend(),
                  [](const Made& made) { ::unlinkat(made.folderFd, made.name.c_str(), made.flags); });
  }

 private:
  struct Made {
    int folderFd;
    std::string name;
    int flags;
  };
  std::vector<Made> made_;
};

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteNewFile(int folderFd, const std::string& shownPath, const NewFile& file, MadeSoFar& made,
                  std::string& error) {
  Fd fd(::openat(folderFd, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.Valid()) made.Add(folderFd, file.name, 0);
  if (!fd.Valid() || !WriteAll(fd.Get(), file.bytes) || !fd.Close()) {
    error = "cannot write " + shownPath + ": " + Reason(errno);
    return false;
  }
  return true;
}

// media/ as a descriptor: made if missing, never through a link.
Fd OpenMediaFolder(int folderFd, const std::string& folder, MadeSoFar& made, std::string& error) {
  if (::mkdirat(folderFd, kMediaFolder, 0755) == 0) {
    made.Add(folderFd, kMediaFolder, AT_REMOVEDIR);
  } else if (errno != EEXIST) {
    error = "cannot make " + (fs::path(folder) / kMediaFolder).string() + ": " + Reason(errno);
    return Fd(-1);
  }
  Fd fd(::openat(folderFd, kMediaFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
  const Fd folderFd = OpenStageFolder(folder, error);
  if (!folderFd.Valid() || !NothingInTheWay(folderFd.Get(), folder, files, error)) return false;

  MadeSoFar made;
  const Fd mediaFd = OpenMediaFolder(folderFd.Get(), folder, made, error);
  bool written = mediaFd.Valid();
  for (const NewFile& file : files) {
    const int fd = file.inMedia ? mediaFd.Get() : folderFd.Get();
    written = written && WriteNewFile(fd, (fs::path(folder) / file.Relative()).string(), file, made, error);
  }
  if (!written) made.TakeBack();
  return written;
}

}  // namespace sv
