/*
 * Copies the media at construction, so tests can spoil sprites before Launch fills in options;
 * callers start the process.
 */
#include "viewer_scratch.h"

#include <filesystem>

namespace sv::testing {

ViewerScratch::ViewerScratch() {
  std::filesystem::copy(STAGEVIEW_MEDIA_DIR, WorkDir() + "/media", std::filesystem::copy_options::recursive);
}

e2e::LaunchOptions ViewerScratch::Launch(std::vector<std::string> argv) const {
  e2e::LaunchOptions options;
  options.argv = std::move(argv);
  options.workDir = WorkDir();
  options.env = {{"SDL_VIDEODRIVER", "offscreen"}, {"XDG_RUNTIME_DIR", RuntimeDir()}, {"DISPLAY", ""}};
  // The same path every time: a test running two programs at once must override it.
  options.stderrPath = StderrPath();
  return options;
}

}  // namespace sv::testing
