// Tiled's own programs (tiled, tmxrasterizer) run headless in a scratch
// home of their own, with a deadline, and extensions enabled there as a
// user enables them: in ~/.config/tiled/extensions/.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace sv::testing {

struct TiledResult {
  int status = -1;     // -1: still running at the deadline, then stopped
  std::string output;  // stdout and stderr together, as a user sees them
};

// Whether Tiled's programs are installed (scripts/setup.sh installs them).
bool TiledInstalled();

class TiledHome {
 public:
  // `extension`, when given: the file a link in the extensions folder
  // points at, as stage.js.
  explicit TiledHome(const std::string& extension = "");

  const ScratchDir& Dir() const { return home_; }
  // Runs the program `argv[0]` with this home and no display.
  TiledResult Run(const std::vector<std::string>& argv) const;
  // What Run starts, for a test that starts and stops Tiled itself.
  e2e::LaunchOptions Launch(const std::vector<std::string>& argv) const;
  // tiled --export-map [FORMAT] IN OUT; an empty format lets Tiled pick it by OUT's extension.
  TiledResult ExportMap(const std::string& format, const std::string& in, const std::string& out) const;
  // Tiled's settings folder (~/.config/tiled) and its entries.
  std::string SettingsFolder() const { return home_.Path() + "/.config/tiled"; }
  std::vector<std::string> SettingsEntries() const;

 private:
  ScratchDir home_;
};

}  // namespace sv::testing
