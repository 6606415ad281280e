// stagetool-view lies beside stagetool in the build tree, and in
// libexec/stageview/ once installed, found from this program's own folder.
#include "tools/stagetool/view_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace sv {

namespace {

namespace fs = std::filesystem;

bool ViewProgramPath(std::string& path, std::string& error) {
  std::error_code failure;
  const fs::path bin = fs::read_symlink("/proc/self/exe", failure).parent_path();
  if (failure) {
    error = "cannot find this program's folder through /proc/self/exe: " + failure.message();
    return false;
  }
  std::error_code ignored;
  path = fs::equivalent(bin, STAGETOOL_BUILD_DIR, ignored) ? (bin / "stagetool-view").string()
                                                           : (bin / STAGETOOL_VIEW_FROM_BIN).lexically_normal().string();
  return true;
}

}  // namespace

int StartViewProgram(const ViewOptions& options, std::ostream& errors) {
  std::string path;
  std::string error;
  if (ViewProgramPath(path, error)) {
    std::vector<std::string> args = {"stagetool", "view", "--column", std::to_string(options.scrollColumn)};
    if (options.watch) args.push_back("--watch");
    args.insert(args.end(), {"--", options.mapPath});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    error = "cannot start " + path + ": " + std::strerror(errno);
  }
  errors << "stagetool: " << error << '\n';
  return -1;
}

}  // namespace sv
