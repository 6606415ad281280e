// stagetool view: the viewer's window on one map file, straight into the map
// view; with watch on, it follows the file as it is saved. A click on a cell
// says where in the file it comes from, and can open an editor there.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "tools/stage_window/stage_goto.h"

namespace sv {

struct ViewOptions {
  std::string mapPath;  // native path of the map file
  int scrollColumn = 0;
  // Reload on every save, focused or not, and report what check finds in
  // each version loaded.
  bool watch = false;
  int zoom = 1;  // 1 to kMaxZoom
  // Run on each click, split by SplitCommandWords, placeholders filled; none
  // when empty.
  std::string editor;
  // Start at this place of the file, marked, instead of at scrollColumn;
  // to stagetool, show it in the views of the file that run already.
  std::optional<FilePosition> goTo;
};

// Runs the window until Escape or a close: 0 then; -1 when the window or the
// sprites cannot be had, with one line on `errors`. A map file that cannot
// be read shows an empty stage, with one line on `errors`. Each click prints
// one line on standard output. From its first frame on the window takes
// gotos from `stagetool view --goto`.
int RunStageView(const ViewOptions& options, std::ostream& errors);

}  // namespace sv
