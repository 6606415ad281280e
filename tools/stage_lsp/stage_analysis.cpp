// Positions go from the buffer to the saved bytes and back through
// SaveText's two maps; the stage file model works on the saved bytes only.
#include "tools/stage_lsp/stage_analysis.h"

#include <algorithm>

#include "map/map_data.h"
#include "stage/cell_map.h"
#include "stage/cell_text.h"

namespace sv {

namespace {

// Turns a buffer into the bytes it would be saved as, loads their first kStagePrefixBytes as a
// stage file and checks that once, in the constructor. Queries then read the stored results. Those
// about cells take a buffer offset through savedOffset to reach the stage, and findings come back
// through textOffset to buffer positions. The true size goes along with the cut prefix, so the
// stage model can tell that the file is longer.
StageBytes PrefixOf(const std::string& saved) {
  StageBytes bytes;
  bytes.bytes = saved.substr(0, kStagePrefixBytes);
  bytes.fileSize = static_cast<long long>(saved.size());
  return bytes;
}

// Open cells and line ends get no token, which leaves a gap between runs in SemanticTokens.
std::optional<CellToken> TokenOf(unsigned char b) {
  switch (b) {
    case '0':
    case '\r':
    case '\n':
      return std::nullopt;
    case '1':
      return CellToken::Block;
    case '2':
      return CellToken::CharacterTwo;
    case '3':
      return CellToken::CharacterThree;
    default:
      return CellToken::Other;
  }
}

// "in view at scroll columns 9 to 40", by the viewer's own scroll bounds.
std::string ViewColumns(const MapState& map, int column) {
  // A view scrolled to column s shows s up to s + kViewColumns - 1, so the leftmost scroll that
  // still shows `column` is kViewColumns - 1 before it. With a view 32 columns wide, column 40
  // gives 40 - 31 = 9. Both ends are held to the scroll's own bounds, and a column past what the
  // last scroll shows leaves first above last.
  const int first = std::max(0, column - (kViewColumns - 1));
  const int last = std::min(column, MaxScrollColumn(map));
  if (first > last) return "never in view: the view scrolls from column 0 to " + std::to_string(MaxScrollColumn(map));
  if (first == last) return "in view at scroll column " + std::to_string(first);
  return "in view at scroll columns " + std::to_string(first) + " to " + std::to_string(last);
}

}  // namespace

// The members are initialised in the order the class declares them, and stage_ reads saved_, so
// saved_ must stay declared before it. buffer_ is a reference: the BufferText has to outlive the
// analysis and keep the text it had here, or the offset maps no longer fit it.
StageAnalysis::StageAnalysis(const std::string& file, const BufferText& buffer, const SavedForm& form)
    : buffer_(buffer), saved_(SaveText(buffer.Text(), form)), stage_(MakeStageFile(PrefixOf(saved_.bytes))) {
  report_ = CheckStage(file, stage_);
}

// Lines are indexed over the loaded prefix, the same bytes check worked on. The warning's column
// counts from 1, hence the - 1.
long long StageAnalysis::SavedOffsetOf(const StageWarning& warning) const {
  const LineIndex lines(stage_.file.bytes, stage_.file.Whole());
  return lines.LineStart(warning.line) + warning.column - 1;
}

// The buffer's character that the saved byte at `savedOffset` comes from; a
// line end, or the end of the text, as an empty range where it begins.
TextRange StageAnalysis::SavedRange(long long savedOffset, PositionEncoding encoding) const {
  // An offset equal to the size is allowed, as textOffset has one more entry for the end.
  const auto at =
      static_cast<std::size_t>(std::clamp<long long>(savedOffset, 0, static_cast<long long>(saved_.bytes.size())));
  const std::size_t start = saved_.textOffset[at];
  // Steps over the other saved bytes of the same character. If two-byte Shift-JIS characters fill
  // the saved bytes, each three bytes long in the buffer, saved byte 4 maps to text offset 6, as
  // does byte 5; byte 6 maps to 9, so the range is 6 to 9.
  std::size_t next = at;
  while (next < saved_.bytes.size() && saved_.textOffset[next] == start) ++next;
  std::size_t end = saved_.textOffset[next];
  const std::string& text = buffer_.Text();
  if (start >= text.size() || text[start] == '\r' || text[start] == '\n') end = start;
  return {buffer_.PositionAt(start, encoding), buffer_.PositionAt(end, encoding)};
}

std::vector<Finding> StageAnalysis::Findings(PositionEncoding encoding) const {
  std::vector<Finding> findings;
  findings.reserve(report_.warnings.size());
  for (const StageWarning& w : report_.warnings)
    findings.push_back({SavedRange(SavedOffsetOf(w), encoding), IsLineEndCause(w) ? Severity::Error : Severity::Warning,
                        w.kind, w.message});
  return findings;
}

// An offset inside a multi-byte character finds the same cell as its first byte, and one past the
// text is taken as its end.
std::optional<CellAt> StageAnalysis::CellAtOffset(std::size_t offset) const {
  const CellMap cells(stage_);
  const PositionCell cell = cells.CellAtOffset(saved_.savedOffset[std::min(offset, buffer_.Text().size())]);
  if (cell.shows != PositionShows::Cell) return std::nullopt;
  return CellAt{cell.row, cell.column, {}};
}

std::optional<std::string> StageAnalysis::Hover(std::size_t offset) const {
  const std::optional<CellAt> cell = CellAtOffset(offset);
  if (!cell) return std::nullopt;
  const CellText text = DescribeCell(CellMap(stage_), stage_, cell->row, cell->column);
  return CellName(cell->row, cell->column) + ": " + text.what + "\n" + ViewColumns(stage_.map, cell->column);
}

FilePosition StageAnalysis::SavedPosition(std::size_t offset) const {
  // Indexes all the saved bytes, not the stage's prefix, so that a place beyond the prefix still
  // has its line and column.
  const LineIndex lines(saved_.bytes, true);
  const LineColumn at = lines.At(saved_.savedOffset[std::min(offset, buffer_.Text().size())]);
  return {at.line, at.column};
}

std::size_t StageAnalysis::BufferOffset(FilePosition place) const {
  const LineIndex lines(saved_.bytes, true);
  const int line = std::clamp(place.line, 1, lines.LineCount());
  // A column past the line's end lands on the line's stop instead of running into the next line,
  // and a column below 1 counts as 1.
  const long long offset = std::min(lines.LineStart(line) + std::max(place.column, 1) - 1, lines.LineStop(line));
  return saved_.textOffset[static_cast<std::size_t>(offset)];
}

std::vector<unsigned> StageAnalysis::SemanticTokens(PositionEncoding encoding) const {
  struct Run {
    TextPosition start;
    int length = 0;
    CellToken token = CellToken::Other;
  };
  std::vector<Run> runs;
  const bool markAhead = stage_.file.bytes.starts_with("\xEF\xBB\xBF");
  // Rows are taken in order up to the first that was not read.
  for (int r = 0; r < kMapRows && stage_.rows[static_cast<std::size_t>(r)].read; ++r) {
    const long long rowStart = stage_.rows[static_cast<std::size_t>(r)].start;
    for (int c = 0; c < RowLength(stage_.map, r); ++c) {
      const long long at = rowStart + c;
      const auto textAt = saved_.textOffset[static_cast<std::size_t>(at)];
      // A pair's second byte, and the byte-order mark, begin no character of their own.
      if ((at > 0 && saved_.textOffset[static_cast<std::size_t>(at - 1)] == textAt) || (markAhead && at < 3)) continue;
      const std::optional<CellToken> token = TokenOf(static_cast<unsigned char>(stage_.file.bytes[at]));
      if (!token) continue;
      // Lengths are measured on the buffer's character, not the saved byte, because the client
      // counts in units of its own text. The min keeps a sequence cut short by the end of the text
      // within bounds.
      const std::size_t bytes = std::min<std::size_t>(
          Utf8SequenceBytes(static_cast<unsigned char>(buffer_.Text()[textAt])), buffer_.Text().size() - textAt);
      const int units = CharacterUnits(std::string_view(buffer_.Text()).substr(textAt, bytes), encoding);
      const TextPosition start = buffer_.PositionAt(textAt, encoding);
      // A cell joins the last run only if it has the same type and begins exactly where that run
      // ends. "1101" gives a run of two at character 0 and a run of one at character 3, since the
      // 0 pushes nothing.
      if (!runs.empty() && runs.back().token == *token && runs.back().start.line == start.line &&
          runs.back().start.character + runs.back().length == start.character) {
        runs.back().length += units;
      } else {
        runs.push_back({start, units, *token});
      }
    }
  }
  std::vector<unsigned> data;
  data.reserve(runs.size() * 5);
  TextPosition last;
  for (const Run& run : runs) {
    const bool sameLine = run.start.line == last.line;
    // Each run is placed relative to the start of the one before, not its end; on a new line the
    // character counts from the line's start. The second run of "1101" is sent as 0, 3, 1, 0, 0.
    data.push_back(static_cast<unsigned>(run.start.line - last.line));
    data.push_back(static_cast<unsigned>(sameLine ? run.start.character - last.character : run.start.character));
    data.push_back(static_cast<unsigned>(run.length));
    // Sent as an index into kCellTokenNames, so the enum and that array must keep the same order.
    data.push_back(static_cast<unsigned>(run.token));
    data.push_back(0);
    last = run.start;
  }
  return data;
}

// Looks at the buffer's text, not the saved bytes, where a CR may already have been added.
// Positions all refer to the text before any edit, so earlier inserts do not shift later ones. For
// "1\n2\r\n" the one edit is at offset 1.
std::vector<TextEdit> StageAnalysis::CrLfMend(PositionEncoding encoding) const {
  std::vector<TextEdit> edits;
  const std::string& text = buffer_.Text();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
    const TextPosition at = buffer_.PositionAt(i, encoding);
    edits.push_back({{at, at}, "\r"});
  }
  return edits;
}

// The pointer leads into report_ and is good only as long as this analysis lives. The kind is
// matched by its text, so it must stay spelled as check writes it.
const StageWarning* StageAnalysis::LfLineEnd() const {
  const auto found = std::find_if(report_.warnings.begin(), report_.warnings.end(),
                                  [](const StageWarning& w) { return w.kind == "lf-line-end"; });
  return found == report_.warnings.end() ? nullptr : &*found;
}

}  // namespace sv
