// The scroll follows the viewer's own bounds (MaxScrollColumn), so a goto
// shows exactly what the arrow keys could have reached.
#include "tools/stagetool/stage_goto.h"

#include <algorithm>

#include "map/map_view.h"

namespace sv {

namespace {

constexpr int kMiddleColumn = kViewColumns / 2;
constexpr int kMarkWidth = 2;  // pixels, inside the cell

std::string CellName(int row, int column) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

// The file offset of `position`, pulled back to the last character of its
// line (its CR LF is no character to an editor) or of the bytes read, with
// a note when it was.
long long OffsetOf(const std::string& bytes, FilePosition position, std::string& note) {
  std::size_t start = 0;
  for (int line = 1; line < position.line; ++line) {
    const std::size_t lf = bytes.find('\n', start);
    if (lf == std::string::npos) {
      note = "the file has " + std::to_string(line) + " lines read";
      return static_cast<long long>(bytes.size());
    }
    start = lf + 1;
  }
  // On a last line without LF, find gives npos, the largest size_t, so the minimum is the end of
  // the bytes.
  std::size_t end = std::min(bytes.find('\n', start), bytes.size());
  if (end > start && bytes[end - 1] == '\r') --end;
  const auto length = static_cast<long long>(end - start);
  if (position.column <= length) return static_cast<long long>(start) + position.column - 1;
  note = "line " + std::to_string(position.line) + " has " + std::to_string(length) + " characters";
  return static_cast<long long>(start) + std::max(length - 1, 0LL);
}

}  // namespace

// A note from OffsetOf means the offset was pulled back, so the cell is reported as the nearest
// one even when it exists.
CellAt CellAtPosition(const StageFile& stage, FilePosition position) {
  std::string why;
  const long long offset = OffsetOf(stage.file.bytes, position, why);
  int row = 0;
  for (int r = 0; r < kMapRows; ++r) {
    const RowSpan& span = stage.rows[static_cast<std::size_t>(r)];
    if (!span.read) break;
    row = r;
    // A row's end is where the next row starts, so the bytes of its line end still count as this
    // row's.
    if (offset < span.end) break;
  }
  const RowSpan& span = stage.rows[static_cast<std::size_t>(row)];
  const int length = RowLength(stage.map, row);
  const long long column = span.read ? offset - span.start : 0;
  if (why.empty() && column < length) return {row, static_cast<int>(column), {}};
  if (why.empty()) why = offset >= span.end ? "only twelve rows are read" : "no cell shows that byte";
  // The inner max keeps clamp's bounds in order for an empty row. In a row of 40 cells, column 57
  // becomes 39.
  const int nearest = std::clamp(static_cast<int>(column), 0, std::max(length - 1, 0));
  return {row, nearest, why + ": marked the nearest cell, " + CellName(row, nearest)};
}

GotoPlan PlanGoto(const MapState& shown, CellAt cell) {
  GotoPlan plan{0, cell.row, cell.column, std::move(cell.note)};
  // The last column seen at the furthest scroll: with a limit of 8 and 32 columns in view, column
  // 39.
  const int lastColumn = MaxScrollColumn(shown) + kViewColumns - 1;
  if (plan.column > lastColumn) {
    plan.column = lastColumn;
    const std::string why = CellName(cell.row, cell.column) + " never comes into view (row 0 is " +
                            std::to_string(shown.MapWidth) + " characters)";
    plan.note = why + ": marked the nearest cell in view, " + CellName(plan.row, plan.column);
  }
  // Centres the cell where the limits allow: with 32 columns, column 40 asks for scroll 24, and
  // column 10 gives -6, held at 0.
  plan.scrollColumn = std::clamp(plan.column - kMiddleColumn, 0, MaxScrollColumn(shown));
  return plan;
}

void CellMark::Start(int row, int column) {
  row_ = row;
  column_ = column;
  framesLeft_ = kFrames;
}

// Frames count down even while the cell is scrolled out of view. True means the mark was still
// running at this call.
bool CellMark::Draw(Kit& kit, const MapState& map) {
  if (framesLeft_ == 0) return false;
  --framesLeft_;
  const int screenColumn = column_ - map.ScrollColumn;
  if (screenColumn < 0 || screenColumn >= kViewColumns) return true;
  const int x = screenColumn * kCellPixels;
  const int y = row_ * kCellPixels;
  const Colour colour = kit.MakeColour(255, 0, 0);
  for (int inset = 0; inset < kMarkWidth; ++inset) {
    kit.FillBox(x + inset, y + inset, x + kCellPixels - inset, y + kCellPixels - inset, colour, false);
  }
  return true;
}

// A failed read leaves map and mark as they were. The cell comes from the file on disk but the
// scroll limits from the map already loaded, and the two may differ.
bool GoToPosition(const std::string& path, FilePosition position, MapState& map, CellMark& mark, std::string& note,
                  std::string& error) {
  StageFile stage;
  if (!ReadStageFile(path, stage, error)) return false;
  GotoPlan plan = PlanGoto(map, CellAtPosition(stage, position));
  map.ScrollColumn = plan.scrollColumn;
  mark.Start(plan.row, plan.column);
  note = std::move(plan.note);
  return true;
}

}  // namespace sv
