/*
 * Copies media once, at construction, and builds launch options that keep stderr in the runtime
 * folder, apart from the work folder's files.
 */
#include "tests/support/viewer_scratch.h"

namespace sv::testing {

ViewerScratch::ViewerScratch() { work_.CopyMedia("media"); }

e2e::LaunchOptions ViewerScratch::Launch(std::vector<std::string> argv) const {
  e2e::LaunchOptions options;
  options.argv = std::move(argv);
  options.workDir = WorkDir();
  options.env = {{"SDL_VIDEODRIVER", "offscreen"}, {"XDG_RUNTIME_DIR", RuntimeDir()}, {"DISPLAY", ""}};
  options.stderrPath = StderrPath();
  return options;
}

}  // namespace sv::testing
