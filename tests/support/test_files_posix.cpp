// The parts of the test files' helpers that ask the operating system: a
// fresh folder, a child with fewer rights, the kernel's link rules, the
// bytes read so far; POSIX.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/test_files.h"

namespace sv::testing {

std::string MakeFreshFolder(const std::string& under) {
  std::string pattern = (std::filesystem::path(under) / "stageview-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// A file's own mode never stops its removal here.
void MakeRemovable(const std::string& /*path*/) {}

void SetEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnvironment(const std::string& name) { ::unsetenv(name.c_str()); }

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
