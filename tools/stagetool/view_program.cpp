// stagetool-view lies beside stagetool in the build tree, and in
// libexec/stageview/ once installed, found from this program's own folder.
#include "tools/stagetool/view_program.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tools/stagetool/goto_command.h"
#include "tools/stagetool/program_folder.h"

namespace sv {

namespace {

// Turns the options back into a command line, which the started program parses again. An option
// left out here would be lost on the way.
std::vector<std::string> ViewProgramArgs(const ViewOptions& options) {
  std::vector<std::string> args = {"stagetool", "view"};
  if (options.goTo) {
    args.insert(args.end(),
                {"--goto", std::to_string(options.goTo->line) + ":" + std::to_string(options.goTo->column)});
  } else {
    args.insert(args.end(), {"--column", std::to_string(options.scrollColumn)});
  }
  args.insert(args.end(), {"--zoom", std::to_string(options.zoom)});
  if (!options.editor.empty()) args.insert(args.end(), {"--editor", options.editor});
  if (options.watch) args.emplace_back("--watch");
  // The "--" ends the options, so a map path that begins with a dash is still taken as a path.
  args.insert(args.end(), {"--", options.mapPath});
  return args;
}

}  // namespace

// Returns only on failure: when execv succeeds, the new program replaces this process.
bool ExecViewProgram(const ViewOptions& options, std::string& error) {
  std::string path;
  if (!PathFromProgramFolder(STAGETOOL_VIEW_FROM_BIN, STAGETOOL_BUILD_DIR "/stagetool-view", path, error)) return false;
  std::vector<std::string> args = ViewProgramArgs(options);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // These pointers lead into the strings of args, which must stay alive and unchanged until execv.
  // The list has to end with a null pointer.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  error = "cannot start " + path + ": " + std::strerror(errno);
  return false;
}

// Without a goto, -1 is the only result that can come back, and it means the window program did
// not start.
int StartViewProgram(const ViewOptions& options, std::ostream& errors) {
  if (options.goTo) return GoToInRunningViews(options, errors);
  std::string error;
  ExecViewProgram(options, error);
  errors << "stagetool: " << error << '\n';
  return -1;
}

}  // namespace sv
