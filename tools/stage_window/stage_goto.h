// A goto: the map cell at an editor's LINE:COLUMN of the stage file, the
// scroll that brings it to the middle of the view, and the mark that shows
// it for a second. No window here: the view draws the mark through the kit.
#pragma once

#include <string>

#include "stage/stage_file.h"

namespace sv {

// A place in the file as an editor counts it, both from 1.
struct FilePosition {
  int line = 1;
  int column = 1;
};

// The cell a file position falls in. `note` is empty when the position is a
// cell's own byte; otherwise it says which nearest cell stands for it and why.
struct CellAt {
  int row = 0;
  int column = 0;
  std::string note;
};

// The one place a goto asks the stage file model for the cell at a position.
CellAt CellAtPosition(const StageFile& stage, FilePosition position);

struct GotoPlan {
  int scrollColumn = 0;
  int row = 0;
  int column = 0;  // the cell marked, always in view
  std::string note;
};

// Scrolls `cell` to the middle column of the view where the map allows, by
// the loader's limits for the map `shown`. A cell no scroll brings into view
// (past row 0's width) gives way to the nearest one that is, with a note.
GotoPlan PlanGoto(const MapState& shown, CellAt cell);

// The outline around one cell, drawn over the frames of about a second.
class CellMark {
 public:
  static constexpr int kFrames = 60;

  void Start(int row, int column);
  bool Active() const { return framesLeft_ > 0; }
  // Draws the outline over this frame, where the cell is in view. True
  // while frames with the outline are still to come or this one had it:
  // the frame after the last outline is drawn without it.
  bool Draw(Kit& kit, const MapState& map);

 private:
  int row_ = 0;
  int column_ = 0;
  int framesLeft_ = 0;
};

// Scrolls `map` to the cell at `position` of the bytes `shown` holds (what
// the window shows) and starts `mark` on it. Returns the plan's note.
std::string GoToPosition(const StageFile& shown, FilePosition position, MapState& map, CellMark& mark);

}  // namespace sv
