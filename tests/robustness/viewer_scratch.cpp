#include "viewer_scratch.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace sv::testing {

namespace {

namespace fs = std::filesystem;

// mkdtemp makes it 0700: private, as the instance lock requires.
std::string MakeTempDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

ViewerScratch::ViewerScratch() : work_(MakeTempDir("sv-robust-work")), runtime_(MakeTempDir("sv-robust-run")) {
  fs::copy(STAGEVIEW_MEDIA_DIR, work_ + "/media", fs::copy_options::recursive);
}

ViewerScratch::~ViewerScratch() {
  std::error_code ignored;
  fs::remove_all(work_, ignored);
  fs::remove_all(runtime_, ignored);
}

e2e::LaunchOptions ViewerScratch::Launch(std::vector<std::string> argv) const {
  e2e::LaunchOptions options;
  options.argv = std::move(argv);
  options.workDir = work_;
  options.env = {{"SDL_VIDEODRIVER", "offscreen"}, {"XDG_RUNTIME_DIR", runtime_}, {"DISPLAY", ""}};
  options.stderrPath = StderrPath();
  return options;
}

}  // namespace sv::testing
