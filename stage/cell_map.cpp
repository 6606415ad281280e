// Every row the loader read is a span of the file's bytes: its cells are the
// span's first RowLength bytes, and the rest of the span (a CR LF, a zero
// byte and what was read after it) is no cell. Both directions walk those
// spans, so they agree with each other and with the loader.
#include "stage/cell_map.h"

#include <algorithm>

#include "platform/text_file.h"

namespace sv {

CellMap::CellMap(const StageFile& stage)
    : stage_(stage),
      lines_(stage.file.bytes, stage.file.Whole()),
      size_(static_cast<long long>(stage.file.bytes.size())) {}

long long CellMap::OffsetOfCell(int row, int column) const {
  return Span(row).start + std::min(column, RowLength(stage_.map, row));
}

long long CellMap::CharacterStart(int row, int column) const {
  const std::string& bytes = stage_.file.bytes;
  const long long start = Span(row).start;
  // Pairs are found as the loader finds them: from the row's start, a lead
  // byte always takes the byte after it.
  for (int i = 0; i < column;) {
    const int step = IsLeadByte(static_cast<unsigned char>(bytes[static_cast<std::size_t>(start + i)])) ? 2 : 1;
    if (i + step > column) return start + i;
    i += step;
  }
  return start + column;
}

CellPlace CellMap::PlaceOfCell(int row, int column) const {
  CellPlace place;
  place.rowLength = RowLength(stage_.map, row);
  if (!Span(row).read) {
    place.source = CellSource::RowNotRead;
    place.offset = size_;
  } else if (column >= place.rowLength) {
    place.source = CellSource::PastRowEnd;
    place.offset = OffsetOfCell(row, column);
  } else {
    place.offset = OffsetOfCell(row, column);
    place.characterStart = CharacterStart(row, column);
    const auto first = static_cast<unsigned char>(stage_.file.bytes[static_cast<std::size_t>(place.characterStart)]);
    place.characterBytes = IsLeadByte(first) ? 2 : 1;
  }
  place.at = lines_.At(place.offset);
  return place;
}

PositionCell CellMap::CellAt(int line, int column) const {
  if (line < 1 || line > lines_.LineCount()) {
    PositionCell none;
    none.shows = lines_.Whole() ? PositionShows::PastTheFile : PositionShows::NotRead;
    none.offset = size_;
    return none;
  }
  const long long stop = lines_.LineStop(line);
  const long long offset = lines_.LineStart(line) + std::max(column, 1) - 1;
  PositionCell cell = CellAtOffset(std::min(offset, stop));
  cell.columnPastLine = offset > stop;
  return cell;
}

PositionCell CellMap::CellAtOffset(long long offset) const {
  PositionCell cell;
  cell.offset = offset;
  int lastRead = -1;
  for (int r = 0; r < kMapRows && Span(r).read; ++r) {
    lastRead = r;
    // A row that took no byte (a lead byte that ends the file) ends where
    // it starts.
    const bool stuck = Span(r).start == Span(r).end && offset == Span(r).start;
    if (offset >= Span(r).end && !stuck) continue;
    cell.row = r;
    cell.column = static_cast<int>(std::min(offset - Span(r).start, static_cast<long long>(RowLength(stage_.map, r))));
    cell.shows = offset < OffsetOfCell(r, kRowCapacity) ? PositionShows::Cell : PositionShows::RowEnd;
    return cell;
  }
  if (lastRead < 0) {  // an empty file: the first row would start here
    cell.shows = PositionShows::RowEnd;
    cell.row = 0;
    return cell;
  }
  if (offset >= size_ && Span(lastRead).end >= size_) {  // the end of the file, where the last row ends
    cell.shows = PositionShows::RowEnd;
    cell.row = lastRead;
    cell.column = RowLength(stage_.map, lastRead);
    return cell;
  }
  cell.shows = offset > size_ && stage_.file.Whole() ? PositionShows::PastTheFile : PositionShows::NotRead;
  return cell;
}

}  // namespace sv
