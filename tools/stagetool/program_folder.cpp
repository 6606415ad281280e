// The program finds itself through /proc/self/exe.
#include "tools/stagetool/program_folder.h"

#include <filesystem>
#include <system_error>

namespace sv {

namespace fs = std::filesystem;

bool PathFromProgramFolder(const std::string& fromBin, const std::string& inBuildTree, std::string& path,
                           std::string& error) {
  std::error_code failure;
  // On failure the link reads as an empty path, whose parent is empty too, so the check can wait
  // until after this line.
  const fs::path bin = fs::read_symlink("/proc/self/exe", failure).parent_path();
  if (failure) {
    error = "cannot find this program's folder through /proc/self/exe: " + failure.message();
    return false;
  }
  // Ignored because a failed comparison, as when the build folder does not exist, yields false and
  // so picks the installed path: /usr/bin with ../share/x gives /usr/share/x.
  std::error_code ignored;
  path = fs::equivalent(bin, STAGETOOL_BUILD_DIR, ignored) ? inBuildTree : (bin / fromBin).lexically_normal().string();
  return true;
}

}  // namespace sv
