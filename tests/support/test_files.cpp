#include "tests/support/test_files.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sv::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : ScratchDir(fs::temp_directory_path().string()) {}

ScratchDir::ScratchDir(const std::string& under) {
  std::string pattern = (fs::path(under) / "stageview-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& relative, const std::string& bytes) const {
  fs::path file = fs::path(path_) / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void ScratchDir::Remove(const std::string& relative) const { fs::remove_all(fs::path(path_) / relative); }

void ScratchDir::MakeDir(const std::string& relative) const { fs::create_directories(fs::path(path_) / relative); }

void ScratchDir::CopyMedia(const std::string& relative) const { testing::CopyMedia(fs::path(path_) / relative); }

void CopyMedia(const std::string& to) { fs::copy(STAGEVIEW_MEDIA_DIR, to, fs::copy_options::recursive); }

int RunAsNobody(const std::function<int()>& action) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    constexpr uid_t kNobody = 65534;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(kCannotDropRoot);
    }
    ::_exit(action());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  return status;
}

std::string StickyFolderProtections() {
  std::string settings;
  for (const char* name : {"protected_symlinks", "protected_regular", "protected_fifos"}) {
    std::ifstream in(std::string("/proc/sys/fs/") + name);
    std::string value;
    if (!(in >> value)) value = "unknown";
    settings += (settings.empty() ? "fs." : " fs.") + std::string(name) + "=" + value;
  }
  return settings;
}

long long BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

}  // namespace sv::testing
