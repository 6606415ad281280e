// The scroll follows the viewer's own bounds (MaxScrollColumn), so a goto
// shows exactly what the arrow keys could have reached.
#include "tools/stage_window/stage_goto.h"

#include <algorithm>

#include "map/map_view.h"
#include "stage/cell_map.h"
#include "stage/cell_text.h"

namespace sv {

namespace {

constexpr int kMiddleColumn = kViewColumns / 2;
constexpr int kMarkWidth = 2;  // pixels, inside the cell

// The last cell of `row`: what stands for a place past its end.
CellAt LastCellOf(const StageFile& stage, int row, const std::string& why) {
  // A row of 40 cells gives column 39; an empty row gives 0 instead of -1.
  const int column = std::max(RowLength(stage.map, row) - 1, 0);
  return {row, column, why + ": marked the nearest cell, " + CellName(row, column)};
}

// The last row the file reached.
int LastRowRead(const StageFile& stage) {
  // Counting stops before the first unread row, and row 0 is the answer even when nothing was
  // read.
  int row = 0;
  while (row + 1 < kMapRows && stage.rows[static_cast<std::size_t>(row + 1)].read) ++row;
  return row;
}

}  // namespace

CellAt CellAtPosition(const StageFile& stage, FilePosition position) {
  const CellMap cells(stage);
  const PositionCell found = cells.CellAt(position.line, position.column);
  const std::string line = "line " + std::to_string(position.line);
  switch (found.shows) {
    case PositionShows::Cell:
      return {found.row, found.column, {}};
    case PositionShows::RowEnd:
      return LastCellOf(stage, found.row,
                        found.columnPastLine
                            ? line + " has " + std::to_string(cells.Lines().LineLength(position.line)) + " characters"
                            : line + ", column " + std::to_string(position.column) + " is no cell's (the end of row " +
                                  std::to_string(found.row) + ")");
    case PositionShows::NotRead:
      return LastCellOf(stage, LastRowRead(stage), line + " is never read: only twelve rows are");
    case PositionShows::PastTheFile:
      break;
  }
  return LastCellOf(
      stage, LastRowRead(stage),
      "the file has " + std::to_string(cells.Lines().LineCount()) + " lines, not " + std::to_string(position.line));
}

GotoPlan PlanGoto(const MapState& shown, CellAt cell) {
  GotoPlan plan{0, cell.row, cell.column, std::move(cell.note)};
  const int lastColumn = MaxScrollColumn(shown) + kViewColumns - 1;
  if (plan.column > lastColumn) {
    plan.column = lastColumn;
    const std::string why = CellName(cell.row, cell.column) + " never comes into view (row 0 is " +
                            std::to_string(shown.MapWidth) + " characters)";
    // This replaces any note CellAtPosition gave, so only the last reason is told.
    plan.note = why + ": marked the nearest cell in view, " + CellName(plan.row, plan.column);
  }
  // With 32 columns in view and a furthest scroll of 100, column 50 scrolls to 34, column 5 to 0,
  // and column 131 to 100, where it stands at the right edge.
  plan.scrollColumn = std::clamp(plan.column - kMiddleColumn, 0, MaxScrollColumn(shown));
  return plan;
}

void CellMark::Start(int row, int column) {
  row_ = row;
  column_ = column;
  framesLeft_ = kFrames;
}

bool CellMark::Draw(Kit& kit, const MapState& map) {
  if (framesLeft_ == 0) return false;
  --framesLeft_;
  const int screenColumn = column_ - map.ScrollColumn;
  // A mark scrolled out of view has still used up this frame, so it ends on time and does not wait
  // to be seen.
  if (screenColumn < 0 || screenColumn >= kViewColumns) return true;
  const int x = screenColumn * kCellPixels;
  const int y = row_ * kCellPixels;
  const Colour colour = kit.MakeColour(255, 0, 0);
  for (int inset = 0; inset < kMarkWidth; ++inset) {
    kit.FillBox(x + inset, y + inset, x + kCellPixels - inset, y + kCellPixels - inset, colour, false);
  }
  return true;
}

std::string GoToPosition(const StageFile& shown, FilePosition position, MapState& map, CellMark& mark) {
  GotoPlan plan = PlanGoto(map, CellAtPosition(shown, position));
  // The plan takes its limits from `map` and its cell from `shown`, so both must come from the
  // same load.
  map.ScrollColumn = plan.scrollColumn;
  mark.Start(plan.row, plan.column);
  return plan.note;
}

}  // namespace sv
