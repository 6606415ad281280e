// The mapping between a map cell (row, column) and a position in the file
// it was loaded from, both ways, by the loader's row rules: each cell is one
// byte of the file, a Shift-JIS pair is one character of two cells, a row
// that runs on across a lone CR or LF or past 255 bytes starts mid-line, and
// CR LF pairs, zero bytes and lines after the twelfth row are no cell.
#pragma once

#include <string>

#include "stage/line_index.h"
#include "stage/stage_file.h"

namespace sv {

// Where a cell comes from.
enum class CellSource {
  Byte,        // a byte of the file: offset is that byte
  PastRowEnd,  // past its row's last character: offset is where the row ends
  RowNotRead,  // the file ended before the row: offset is the end of the file
};

struct CellPlace {
  CellSource source = CellSource::Byte;
  long long offset = 0;
  LineColumn at;
  // The character the byte belongs to (Byte only): a Shift-JIS pair's two
  // cells share their lead byte's offset and are 2 bytes; any other is 1.
  long long characterStart = 0;
  int characterBytes = 1;
  int rowLength = 0;  // characters of the cell's row, as the window shows it
};

// What a file position shows.
enum class PositionShows {
  Cell,         // the byte at the position is cell (row, column)
  RowEnd,       // no cell: the CR LF that ends a row, a zero byte or the bytes read after it, or the end of the file
                // where the last row ends; (row, column) is the first cell past that row's end
  NotRead,      // never read, so never shown: after the twelfth row, or past a lead byte that ends the file; row -1
  PastTheFile,  // a line the file does not have; row -1
};

struct PositionCell {
  PositionShows shows = PositionShows::Cell;
  int row = -1;
  int column = 0;
  long long offset = 0;
  // The column asked for lay past its line's end: the position taken is
  // where the line ends (its CR LF or LF, or the end of the file).
  bool columnPastLine = false;
};

class CellMap {
 public:
  // `stage` must outlive the map.
  explicit CellMap(const StageFile& stage);

  const LineIndex& Lines() const { return lines_; }

  // Any row 0 to 11 and column from 0; columns need not be in the map.
  CellPlace PlaceOfCell(int row, int column) const;
  // PlaceOfCell's offset alone, for a row that was read.
  long long OffsetOfCell(int row, int column) const;
  // LINE and COLUMN from 1, as an editor counts them.
  PositionCell CellAt(int line, int column) const;
  // The same for a file offset from 0.
  PositionCell CellAtOffset(long long offset) const;

 private:
  const RowSpan& Span(int row) const { return stage_.rows[static_cast<std::size_t>(row)]; }
  // The first offset of the Shift-JIS pair or single byte that holds the
  // row's byte at `column` (below the row's length).
  long long CharacterStart(int row, int column) const;

  const StageFile& stage_;
  LineIndex lines_;
  long long size_;
};

}  // namespace sv
