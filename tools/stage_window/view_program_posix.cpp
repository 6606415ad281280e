// stagetool-view lies beside stagetool in the build tree, and in
// libexec/stageview/ once installed, found from this program's own folder.
// It is run through the descriptor whose path was checked, so that nothing
// can be put in its place between the check and the exec.
#include "tools/stage_window/view_program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/owned_fd.h"
#include "platform/program_folder.h"
#include "tools/stage_window/goto_command.h"

namespace sv {

namespace {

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
  args.insert(args.end(), {"--", options.mapPath});
  return args;
}

}  // namespace

bool ExecViewProgram(const ViewOptions& options, std::string& error) {
  ProgramFiles files;
  const OwnedFd program(FindProgramFiles(files, error) ? OpenTrusted(files.folder, files.viewProgram, O_PATH, error)
                                                       : -1);
  if (program.Get() < 0) return false;
  std::vector<std::string> args = ViewProgramArgs(options);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::fexecve(program.Get(), argv.data(), environ);
  const std::filesystem::path path = std::filesystem::path(files.folder) / files.viewProgram;
  error = "cannot start " + path.lexically_normal().string() + ": " + std::strerror(errno);
  return false;
}

int StartViewProgram(const ViewOptions& options, std::ostream& errors) {
  if (options.goTo) return GoToInRunningViews(options, errors);
  std::string error;
  ExecViewProgram(options, error);
  errors << "stagetool: " << error << '\n';
  return -1;
}

}  // namespace sv
