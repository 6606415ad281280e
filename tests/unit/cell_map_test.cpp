// The stage file model: cells to file positions and back, over each case of
// the row rules, and check's positions read off the same mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stage/cell_map.h"
#include "tests/support/map_text.h"
#include "tools/stagetool/stage_check.h"

namespace sv {
namespace {

using testing::Digits;
using testing::Lines;
using testing::Repeat;

StageFile Loaded(const std::string& bytes) {
  StageBytes file;
  file.bytes = bytes;
  // The size equals the bytes held, so these stages count as read to the end of the file; a larger
  // size would mean that more follows.
  file.fileSize = static_cast<long long>(bytes.size());
  return MakeStageFile(std::move(file));
}

std::string LineColumnText(const LineColumn& at) { return std::to_string(at.line) + ":" + std::to_string(at.column); }

// A cell and where it comes from: "B 1:2" a byte at line 1 column 2, "E" past
// its row's end, "N" a row the file did not reach. For a byte, `character`
// is where its character starts and `bytes` how long it is.
struct CellProbe {
  int row;
  int column;
  std::string place;
  // Left empty when the character starts at the cell itself, so only a pair's second byte needs
  // it.
  std::string character = "";
  int bytes = 1;
};

// A position and what it shows: "C" a cell, "E" a row's end, "N" not read,
// "P" past the file; then (row, column) where there is one.
struct PositionProbe {
  std::string at;
  std::string shows;
  // CellAt must give row -1 and column 0 when the position has neither a cell nor a row's end, so
  // "N" and "P" probes leave both out.
  int row = -1;
  int column = 0;
  // True beyond the line's last byte, its line end included: in "12\r\n" column 4 is the LF and
  // not past the line, column 9 is.
  bool pastLine = false;
};

struct MapCase {
  const char* name;
  std::string bytes;
  std::vector<CellProbe> cells;
  std::vector<PositionProbe> positions;
};

// GoogleTest finds PrintTo by argument-dependent lookup and would otherwise dump the raw bytes of
// a case. The constraint lets one template serve both case structs, since each has a name.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string Describe(const CellPlace& place) {
  switch (place.source) {
    case CellSource::Byte:
      return "B " + LineColumnText(place.at);
    case CellSource::PastRowEnd:
      return "E " + LineColumnText(place.at);
    case CellSource::RowNotRead:
      return "N " + LineColumnText(place.at);
  }
  // Reached only with a value outside the enumerators; having no default lets the compiler warn
  // when one is added.
  return "?";
}

const char* Letter(PositionShows shows) {
  switch (shows) {
    case PositionShows::Cell:
      return "C";
    case PositionShows::RowEnd:
      return "E";
    case PositionShows::NotRead:
      return "N";
    case PositionShows::PastTheFile:
      return "P";
  }
  return "?";
}

LineColumn Parse(const std::string& at) {
  // The text must hold a colon: without one, npos + 1 wraps to 0 and both numbers come from the
  // whole text.
  const std::size_t colon = at.find(':');
  return {std::stoi(at.substr(0, colon)), std::stoi(at.substr(colon + 1))};
}

class CellMapTable : public ::testing::TestWithParam<MapCase> {};

TEST_P(CellMapTable, CellsToPositions) {
  const StageFile stage = Loaded(GetParam().bytes);
  const CellMap map(stage);
  for (const CellProbe& probe : GetParam().cells) {
    SCOPED_TRACE("cell (" + std::to_string(probe.row) + ", " + std::to_string(probe.column) + ")");
    const CellPlace place = map.PlaceOfCell(probe.row, probe.column);
    EXPECT_EQ(Describe(place), probe.place);
    if (place.source != CellSource::Byte) continue;
    // substr(2) drops the "B " and leaves the cell's own position, so "B 1:2" gives "1:2".
    const std::string character = probe.character.empty() ? probe.place.substr(2) : probe.character;
    EXPECT_EQ(LineColumnText(map.Lines().At(place.characterStart)), character);
    EXPECT_EQ(place.characterBytes, probe.bytes);
  }
}

TEST_P(CellMapTable, PositionsToCells) {
  const StageFile stage = Loaded(GetParam().bytes);
  const CellMap map(stage);
  for (const PositionProbe& probe : GetParam().positions) {
    SCOPED_TRACE("position " + probe.at);
    const LineColumn at = Parse(probe.at);
    const PositionCell cell = map.CellAt(at.line, at.column);
    EXPECT_EQ(Letter(cell.shows), probe.shows);
    EXPECT_EQ(cell.row, probe.row);
    EXPECT_EQ(cell.column, probe.column);
    EXPECT_EQ(cell.columnPastLine, probe.pastLine);
  }
}

// Every cell the window shows is found again at its own position, and every
// byte that is a cell maps back to that cell.
TEST_P(CellMapTable, BothWaysAgreeOnEveryByte) {
  const StageFile stage = Loaded(GetParam().bytes);
  const CellMap map(stage);
  for (int r = 0; r < kMapRows; ++r) {
    // The read flag keeps out rows the file did not reach, whose place is not a byte.
    for (int c = 0; c < RowLength(stage.map, r) && stage.rows[static_cast<std::size_t>(r)].read; ++c) {
      const CellPlace place = map.PlaceOfCell(r, c);
      const PositionCell back = map.CellAt(place.at.line, place.at.column);
      EXPECT_EQ(back.shows, PositionShows::Cell) << r << ", " << c;
      EXPECT_EQ(back.row, r);
      EXPECT_EQ(back.column, c);
    }
  }
  // Line ends, bytes behind a zero byte and bytes never read show no cell and are passed over. For
  // the rest, coming back to the same offset rules out two bytes claiming one cell.
  for (long long offset = 0; offset < static_cast<long long>(stage.file.bytes.size()); ++offset) {
    const PositionCell cell = map.CellAtOffset(offset);
    if (cell.shows == PositionShows::Cell) {
      EXPECT_EQ(map.PlaceOfCell(cell.row, cell.column).offset, offset);
    }
  }
}

// Longer than the 255 bytes one row takes: bytes 1 to 255 become cells 0 to 254 of row 0, byte 256
// opens row 1, and the remaining 45 digits end that row at 1:301.
const std::string kLine300 = Digits(300);

INSTANTIATE_TEST_SUITE_P(
    RowRules, CellMapTable,
    ::testing::Values(
        MapCase{"CrLfLines",
                "12\r\n30\r\n",
                {{0, 0, "B 1:1"}, {0, 1, "B 1:2"}, {1, 1, "B 2:2"}, {0, 2, "E 1:3"}, {0, 40, "E 1:3"}, {2, 0, "N 3:1"}},
                {{"1:2", "C", 0, 1},
                 {"1:3", "E", 0, 2},
                 {"1:4", "E", 0, 2},
                 {"1:9", "E", 0, 2, true},
                 {"2:1", "C", 1, 0},
                 {"3:1", "E", 1, 2},
                 {"4:1", "P"}}},
        MapCase{"LfOnlyLinesRunTogether",
                "12\n30\n",
                {{0, 2, "B 1:3"}, {0, 3, "B 2:1"}, {0, 5, "B 2:3"}, {0, 6, "E 3:1"}, {1, 0, "N 3:1"}},
                {{"1:3", "C", 0, 2}, {"2:1", "C", 0, 3}, {"2:2", "C", 0, 4}, {"3:1", "E", 0, 6}}},
        MapCase{"LoneCrIsACell",
                "1\r2\r\n3\r\n",
                {{0, 1, "B 1:2"}, {0, 2, "B 1:3"}, {0, 3, "E 1:4"}, {1, 0, "B 2:1"}},
                {{"1:2", "C", 0, 1}, {"1:4", "E", 0, 3}, {"1:5", "E", 0, 3}, {"2:1", "C", 1, 0}}},
        MapCase{"Line300StartsTheNextRowMidLine",
                Lines({kLine300, "12"}),
                {{0, 254, "B 1:255"}, {1, 0, "B 1:256"}, {1, 44, "B 1:300"}, {1, 45, "E 1:301"}, {2, 0, "B 2:1"}},
                {{"1:255", "C", 0, 254}, {"1:256", "C", 1, 0}, {"1:301", "E", 1, 45}, {"2:2", "C", 2, 1}}},
        MapCase{"Line254KeepsItsCrAndTheLfStartsTheNextRow",
                Lines({Digits(254), "12"}),
                {{0, 254, "B 1:255"}, {0, 255, "E 1:256"}, {1, 0, "B 1:256"}, {1, 1, "B 2:1"}},
                {{"1:255", "C", 0, 254}, {"1:256", "C", 1, 0}, {"2:1", "C", 1, 1}}},
        MapCase{"ZeroByteEndsTheRowAndSkipsTheRestOfItsRead",
                Lines({"12" + std::string(1, '\0') + Digits(297), "3"}),
                {{0, 1, "B 1:2"}, {0, 2, "E 1:3"}, {1, 0, "B 1:256"}, {1, 44, "B 1:300"}},
                {{"1:3", "E", 0, 2}, {"1:100", "E", 0, 2}, {"1:255", "E", 0, 2}, {"1:256", "C", 1, 0}}},
        MapCase{"ShiftJisPairsAreOneCharacterOfTwoCells",
                Lines({"1\x82\xA0"
                       "2\x82"
                       "1\x81\x81\x81\x81"}),
                {{0, 1, "B 1:2", "", 2},
                 {0, 2, "B 1:3", "1:2", 2},
                 {0, 3, "B 1:4"},
                 {0, 5, "B 1:6", "1:5", 2},  // a digit can be a pair's second byte
                 {0, 7, "B 1:8", "1:7", 2},  // a lead byte can be one too
                 {0, 8, "B 1:9", "", 2}},
                {{"1:3", "C", 0, 2}, {"1:6", "C", 0, 5}, {"1:11", "E", 0, 10}}},
        MapCase{"LeadByteTakesTheCrOfACrLf",
                Lines({"1\x82", "2"}),
                {{0, 1, "B 1:2", "", 2}, {0, 2, "B 1:3", "1:2", 2}, {0, 3, "B 1:4"}, {0, 4, "B 2:1"}, {0, 5, "E 2:2"}},
                {{"1:4", "C", 0, 3}, {"2:1", "C", 0, 4}, {"2:2", "E", 0, 5}}},
        MapCase{"CellPastAShortRow",
                Lines({"1234", "12"}),
                {{1, 1, "B 2:2"}, {1, 2, "E 2:3"}, {1, 31, "E 2:3"}},
                {{"2:3", "E", 1, 2}, {"2:7", "E", 1, 2, true}}},
        MapCase{"ByteOrderMarkIsThreeCellsOfRowZero",
                Lines({"\xEF\xBB\xBF"
                       "12",
                       "12"}),
                // 0xEF is a lead byte too: the loader pairs it with 0xBB.
                {{0, 0, "B 1:1", "", 2}, {0, 1, "B 1:2", "1:1", 2}, {0, 2, "B 1:3"}, {0, 3, "B 1:4"}, {1, 0, "B 2:1"}},
                {{"1:1", "C", 0, 0}, {"1:4", "C", 0, 3}}},
        MapCase{"LinesAfterTheTwelfthAreNeverRead",
                Lines(Repeat(14, "12")),
                {{11, 1, "B 12:2"}, {11, 2, "E 12:3"}},
                {{"12:3", "E", 11, 2}, {"13:1", "N"}, {"14:2", "N"}, {"15:1", "N"}, {"16:1", "P"}}},
        MapCase{"LeadByteThatEndsTheFileIsNeverRead",
                "12\r\n\x82",
                {{1, 0, "E 2:1"}, {2, 0, "E 2:1"}},
                {{"2:1", "E", 1, 0}, {"2:2", "N"}}},
        MapCase{"LastLineWithoutLineEnd", "12\r\n34", {{1, 1, "B 2:2"}, {1, 2, "E 2:3"}}, {{"2:3", "E", 1, 2}}},
        MapCase{"EmptyFile", "", {{0, 0, "N 1:1"}, {11, 5, "N 1:1"}}, {{"1:1", "E", 0, 0}, {"2:1", "P"}}}));

// A file longer than the part read: lines past it are never read.
TEST(CellMap, LinesPastThePartReadAreNotRead) {
  StageBytes file;
  file.bytes = Lines(Repeat(12, "12")) + "34";
  file.fileSize = 100000;
  const StageFile stage = MakeStageFile(std::move(file));
  const CellMap map(stage);
  EXPECT_EQ(map.CellAt(13, 1).shows, PositionShows::NotRead);
  EXPECT_EQ(map.CellAt(500, 1).shows, PositionShows::NotRead);
  EXPECT_EQ(map.CellAt(12, 1).shows, PositionShows::Cell);
}

// check tells of a cell by the place the mapping gives it.
struct CheckPlaceCase {
  const char* name;
  std::string bytes;
  std::string kind;
  int row;
  int column;
};

class CheckAgrees : public ::testing::TestWithParam<CheckPlaceCase> {};

TEST_P(CheckAgrees, WithTheCellMap) {
  const CheckPlaceCase& c = GetParam();
  const StageFile stage = Loaded(c.bytes);
  const StageReport report = CheckStage("map.txt", stage);
  // The cell may lie past its row's end, and the place is then that end: cell (2, 4) of the row
  // "0012" gives 3:5.
  const LineColumn at = CellMap(stage).PlaceOfCell(c.row, c.column).at;
  bool found = false;
  for (const StageWarning& w : report.warnings) {
    // A stage may raise warnings of other kinds too. Those of the wanted kind must all agree, so a
    // second one at another place fails the test.
    if (w.kind != c.kind) continue;
    found = true;
    EXPECT_EQ(LineColumnText({w.line, w.column}), LineColumnText(at)) << w.message;
    EXPECT_EQ(w.row, c.row);
  }
  // Without this a check that raised nothing would pass, as the loop would have compared nothing.
  EXPECT_TRUE(found) << "no " << c.kind;
}

// 38 + 2 = 40 cells, the width against which the row "0012" below counts as short.
const std::string kRow40 = std::string(38, '0') + "12";

// Rows and columns count from 0. The 60-digit row's first cell beyond the 40 of row 0 is (1, 40).
// Digits(254) puts 0x82 in cell 254, the last of the row's 255, so 0xA0 falls to row 1 and the
// pair is cut. Of kLine300, cells 0 to 254 fit, so the cut is told at cell 255, which is past the
// row's end and gives 1:256. For the zero byte, cell 2 is likewise the row's end, and its place is
// the byte itself, 2:3.
INSTANTIATE_TEST_SUITE_P(
    Findings, CheckAgrees,
    ::testing::Values(
        CheckPlaceCase{"ShortRowAtItsEnd", Lines({kRow40, kRow40, "0012"}), "short-row", 2, 4},
        CheckPlaceCase{"LongRowAtItsFirstHiddenCell", Lines({Digits(40), Digits(60)}), "long-row", 1, 40},
        CheckPlaceCase{"ZeroByteWhereTheRowEnds", Lines({kRow40, "12" + std::string(1, '\0') + "3"}), "zero-byte", 1,
                       2},
        CheckPlaceCase{"DrawsNothingAtItsFirstCell", Lines({kRow40, "12\x82\xA0" + std::string(36, '0')}),
                       "draws-nothing", 1, 2},
        CheckPlaceCase{"LoneLfAtItsCell", Lines({kRow40, "12\n" + kRow40}), "lf-line-end", 1, 2},
        CheckPlaceCase{"LeadByteBeforeCrLfAtTheLead", Lines({kRow40, "12\x82", kRow40}), "lead-byte-cr", 1, 2},
        CheckPlaceCase{"LeadByteCutAtTheRowsEnd", Lines({Digits(254) + "\x82\xA0", kRow40}), "lead-byte-cut", 0, 254},
        CheckPlaceCase{"NarrowMapPastRowZero", Lines(Repeat(12, "12")), "narrow-map", 0, 2},
        CheckPlaceCase{"LineCutAfterTheRowsLastCell", Lines({kLine300, kRow40}), "line-cut", 0, 255}));

}  // namespace
}  // namespace sv
