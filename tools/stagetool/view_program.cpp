// stagetool-view lies beside stagetool in the build tree, and in
// libexec/stageview/ once installed, found from this program's own folder.
#include "tools/stagetool/view_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tools/stagetool/program_folder.h"

namespace sv {

int StartViewProgram(const ViewOptions& options, std::ostream& errors) {
  std::string path;
  std::string error;
  if (PathFromProgramFolder(STAGETOOL_VIEW_FROM_BIN, STAGETOOL_BUILD_DIR "/stagetool-view", path, error)) {
    std::vector<std::string> args = {
        "stagetool", "view", "--column", std::to_string(options.scrollColumn), "--zoom", std::to_string(options.zoom)};
    if (options.watch) args.emplace_back("--watch");
    if (!options.editor.empty()) args.insert(args.end(), {"--editor", options.editor});
    args.insert(args.end(), {"--", options.mapPath});
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    error = "cannot start " + path + ": " + std::strerror(errno);
  }
  errors << "stagetool: " << error << '\n';
  return -1;
}

}  // namespace sv
