// Tiled's own programs run headless in a scratch home of their own, with the
// stage extension enabled there as a user enables it: a link in
// ~/.config/tiled/extensions/.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace sv::testing {

struct TiledResult {
  int status = -1;     // -1: still running at the deadline, then stopped
  std::string output;  // stdout and stderr together, as a user sees them
};

class TiledHome {
 public:
  // `extension`: the file the link in the extensions folder points at.
  explicit TiledHome(const std::string& extension);

  // Runs `tiled ARGS...` with this home and no display.
  TiledResult Tiled(const std::vector<std::string>& args) const;
  // tiled --export-map [FORMAT] IN OUT; an empty format lets Tiled pick it by OUT's extension.
  TiledResult ExportMap(const std::string& format, const std::string& in, const std::string& out) const;
  // The entries of Tiled's settings folder (~/.config/tiled).
  std::vector<std::string> SettingsEntries() const;

 private:
  ScratchDir home_;
};

}  // namespace sv::testing
