// A map cell named as a click in the window names it, for every tool that
// tells of one cell: the file position it comes from and what is there.
#pragma once

#include <string>

#include "stage/cell_map.h"

namespace sv {

struct CellText {
  LineColumn at;     // where an editor shows the cell: its character's start
  std::string what;  // 'x', or what stands in the cell's place
};

// Cell (row, column) of the stage `cells` maps: 'x' as the window's click
// prints it (\xHH for a byte that is not printable ASCII, both bytes of a
// Shift-JIS pair), "past the end of row R (N characters)", or "past the end
// of the file: row R was not read".
CellText DescribeCell(const CellMap& cells, const StageFile& stage, int row, int column);

// "row R, column C".
std::string CellName(int row, int column);

}  // namespace sv
