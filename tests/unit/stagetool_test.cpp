// stagetool: check's findings for each trap of the map file's row rules,
// its exit statuses and JSON, the command line, and render's pictures
// against golden PNGs and against its own whole-stage picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/png_image.h"
#include "stage/stage_file.h"
#include "tests/support/golden_pictures.h"
#include "tests/support/map_text.h"
#include "tests/support/test_files.h"
#include "tools/stagetool/command_line.h"
#include "tools/stagetool/stage_check.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using testing::Concat;
using testing::Digits;
using testing::Lines;
using testing::Repeat;
using testing::ScratchDir;

// 40 cells: a block and a character at the right end.
const std::string kRow40 = std::string(38, '0') + "12";

// The parentheses matter: with braces the two arguments would be taken for a list of characters
// and not for a count and a fill. The count must not be negative, since the cast would turn it
// into a huge size and the string would throw.
std::string Zeros(int count) { return std::string(static_cast<std::size_t>(count), '0'); }

// Parameters print as their case name in test failures.
template <typename Case>
requires requires(const Case& c) { c.name; }
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the case
// structs. The constraint keeps it off types without a name member, which print the usual way.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// What one run of the tool left behind: the status RunStageTool returned and the full text of its
// two streams.
struct ToolRun {
  // The tests below expect 0 for success, 1 when check has warnings and 2 when the command could
  // not be carried out.
  int status;
  std::string out;
  std::string errors;
};

// Runs the tool inside the test process, not as a program of its own. Relative paths in args are
// therefore resolved against the test's current folder, which is why several tests change that
// folder first.
ToolRun Stagetool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream errors;
  const int status = RunStageTool(args, out, errors);
  return {status, out.str(), errors.str()};
}

// ---------------------------------------------------------------- check

struct CheckCase {
  // Becomes part of the gtest name, so it may hold only letters, digits and underscores and must
  // be unique within its table.
  const char* name;
  // The map file byte for byte, line ends included. A std::string and not a C string, so that the
  // zero byte in ZeroByteSkipsTheRestOfTheRead does not cut it short.
  std::string file;
  // "LINE:COLUMN row R kind: message", in file order.
  std::vector<std::string> warnings;
  // Rows as the viewer ends them, not lines. LfOnlyLineEndsRunRowsTogether has 12 lines of 41
  // bytes, 492 in all: row 0 takes 255, row 1 the other 237, so rows is 2.
  int rows;
  // The length of row 0, whatever the later rows hold: 43 when a byte-order mark adds three cells
  // to 40, 255 when lines run together, 0 for an empty file.
  int width;
};

std::string Describe(const StageWarning& w) {
  return std::to_string(w.line) + ":" + std::to_string(w.column) + " row " + std::to_string(w.row) + " " + w.kind +
         ": " + w.message;
}

// check's report on a file named map.txt that holds `bytes`.
StageReport CheckFile(const std::string& bytes) {
  // Lives until the function returns, so the file is there for the whole read.
  ScratchDir dir;
  dir.Write("map.txt", bytes);
  StageFile stage;
  std::string error;
  // An EXPECT because ASSERT macros return without a value and cannot be used in a function that
  // returns a report. After a failed read the check still runs, on whatever stage holds.
  EXPECT_TRUE(ReadStageFile(dir.Path() + "/map.txt", stage, error)) << error;
  // The bare name is passed, not the scratch path, because the messages quote it: the expected
  // text says `unix2dos map.txt`.
  return CheckStage("map.txt", stage);
}

// Adds nothing to the gtest base; it gives the table its suite name and its parameter type. A new
// trap needs a new CheckCase and no new test body.
class CheckTable : public ::testing::TestWithParam<CheckCase> {};

// Compares the full report for one map file: the warnings, the rows, the width and the scroll
// range derived from the width.
TEST_P(CheckTable, FindsWhatTheViewerWillDo) {
  const CheckCase& c = GetParam();
  const StageReport report = CheckFile(c.file);

  std::vector<std::string> found;
  for (const StageWarning& w : report.warnings) found.push_back(Describe(w));
  // Comparing the lists whole makes the order and the number of warnings part of the test: one
  // warning too many fails as surely as a missing one.
  EXPECT_EQ(found, c.warnings);
  // In LeadByteSwallowsTheCr row 1 joins two lines, 39 zeros + lead byte + CR + LF + 40 = 82
  // characters, so twelve lines give 11 rows.
  EXPECT_EQ(report.rows, c.rows);
  EXPECT_EQ(report.width, c.width);
  // The view is 32 columns wide, so width 40 scrolls to column 8 and width 255 to 223. The max
  // holds the result at 0 for maps narrower than the view, such as width 20, and for the empty
  // file.
  EXPECT_EQ(report.maxScrollColumn, std::max(c.width - 32, 0));
}

// The shared tail of the missing-rows messages that name several rows. It starts with a space
// because it follows the row numbers directly, and its verb is plural: the case with the single
// missing row 11 spells out its own ending with "keeps".
const std::string kKept = " keep what they held before (nothing at the first load, the old rows after a reload)";

// The long expected messages are split over several lines: no comma is missing.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
INSTANTIATE_TEST_SUITE_P(
    Traps, CheckTable,
    ::testing::Values(
        CheckCase{"Clean", Lines(Repeat(12, kRow40)), {}, 12, 40},
        CheckCase{"LastLineWithoutLineEnd", Lines(Repeat(11, kRow40)) + kRow40, {}, 12, 40},
        CheckCase{"Line254KeepsItsCr",
                  Lines(Concat({kRow40, kRow40, Digits(254)}, Repeat(9, kRow40))),
                  {"3:41 row 2 long-row: row 2 is 255 characters, longer than row 0 (40): columns 41 to 255 never "
                   "come into view",
                   "3:255 row 2 crlf-split: line of 254 characters: its CR stays in row 2 and the LF starts row 3",
                   "4:40 row 3 long-row: row 3 is 41 characters, longer than row 0 (40): column 41 never comes into "
                   "view"},
                  12,
                  40},
        CheckCase{"Line255AddsAnEmptyRow",
                  Lines(Concat({kRow40, kRow40, Digits(255)}, Repeat(9, kRow40))),
                  {"3:41 row 2 long-row: row 2 is 255 characters, longer than row 0 (40): columns 41 to 255 never "
                   "come into view",
                   "3:256 row 2 empty-row: line of 255 characters fills row 2: its CR LF is read as row 3, which is "
                   "empty",
                   "3:256 row 3 short-row: row 3 is empty, shorter than row 0 (40): columns 1 to 40 of row 3 stay "
                   "empty",
                   "12:1 row -1 unread-lines: only twelve rows are read: line 12 is never read"},
                  12,
                  40},
        CheckCase{"Line300GoesOnInTheNextRow",
                  Lines(Concat({kRow40, Digits(300)}, Repeat(10, kRow40))),
                  {"2:41 row 1 long-row: row 1 is 255 characters, longer than row 0 (40): columns 41 to 255 never "
                   "come into view",
                   "2:256 row 1 line-cut: line of 300 characters is longer than a row: row 1 takes 255 of them, the "
                   "rest goes on in row 2 and every later line moves down a row",
                   "2:296 row 2 long-row: row 2 is 45 characters, longer than row 0 (40): columns 41 to 45 never "
                   "come into view",
                   "12:1 row -1 unread-lines: only twelve rows are read: line 12 is never read"},
                  12,
                  40},
        CheckCase{"CutTwelfthRowLeavesTheRestOfItsLine",
                  Lines(Concat(Repeat(11, kRow40), {Digits(300)})),
                  {"12:41 row 11 long-row: row 11 is 255 characters, longer than row 0 (40): columns 41 to 255 never "
                   "come into view",
                   "12:256 row -1 unread-lines: only twelve rows are read: the rest of line 12 is never read"},
                  12,
                  40},
        CheckCase{"LfOnlyLineEndsRunRowsTogether",
                  Lines(Repeat(12, kRow40), "\n"),
                  {"1:41 row 0 lf-line-end: line ends in LF without CR: the viewer ends rows only at CR LF, so rows "
                   "run on across it and lines run together (12 such LFs in rows 0 to 1); save the file with CR LF "
                   "line ends: set the editor's line ends to CRLF, run `unix2dos map.txt`, or use the .editorconfig "
                   "that `stagetool init` writes",
                   "13:1 row 1 short-row: row 1 is 237 characters, shorter than row 0 (255): columns 238 to 255 of "
                   "row 1 stay empty",
                   "13:1 row 2 missing-rows: the file ends after 2 rows: rows 2 to 11" + kKept},
                  2,
                  255},
        CheckCase{"LoneCrIsACharacter",
                  Lines(Concat({kRow40, Zeros(10) + "\r" + Zeros(29)}, Repeat(10, kRow40))),
                  {"2:11 row 1 cr-line-end: CR without LF: the viewer ends rows only at CR LF, so rows run on across "
                   "it (1 such CR in row 1)"},
                  12,
                  40},
        CheckCase{"ByteOrderMarkWidensRowZero",
                  "\xEF\xBB\xBF" + Lines(Repeat(12, kRow40)),
                  {"1:1 row 0 byte-order-mark: byte-order mark: its 3 bytes are the first 3 cells of row 0 and draw "
                   "nothing; they push row 0 three columns right of the rows below and make the map 3 columns wider"},
                  12,
                  43},
        CheckCase{"LeadByteSwallowsTheCr",
                  Lines(Concat({kRow40, Zeros(39) + "\x81"}, Repeat(10, kRow40))),
                  {"2:40 row 1 lead-byte-cr: Shift-JIS lead byte 0x81 takes the CR after it: the LF is a character "
                   "and row 1 runs on into line 3",
                   "2:40 row 1 draws-nothing: bytes above 0x7F (first 0x81) are not digits and draw nothing (1 cell "
                   "in row 1)",
                   "2:41 row 1 long-row: row 1 is 82 characters, longer than row 0 (40): columns 41 to 82 never come "
                   "into view",
                   "13:1 row 11 missing-rows: the file ends after 11 rows: row 11 keeps what it held before (nothing "
                   "at the first load, the old row after a reload)"},
                  11,
                  40},
        CheckCase{"LeadByteIn255thPlaceBeginsTheNextRow",
                  Lines(Concat({kRow40, Zeros(254) + "\x81@"}, Repeat(10, kRow40))),
                  {"2:41 row 1 long-row: row 1 is 254 characters, longer than row 0 (40): columns 41 to 254 never "
                   "come into view",
                   "2:255 row 1 lead-byte-cut: Shift-JIS lead byte 0x81 would be the 255th character of row 1: the "
                   "row ends before it, at 254 characters, and the pair begins row 2",
                   "2:255 row 2 draws-nothing: bytes above 0x7F (first 0x81) are not digits and draw nothing (1 cell "
                   "in row 2)",
                   "2:256 row 2 draws-nothing: '@' is not a digit and draws nothing (1 cell in row 2)",
                   "2:257 row 2 short-row: row 2 is 2 characters, shorter than row 0 (40): columns 3 to 40 of row 2 "
                   "stay empty",
                   "12:1 row -1 unread-lines: only twelve rows are read: line 12 is never read"},
                  12,
                  40},
        CheckCase{"FileEndingInALeadByteEmptiesTheRowsAfter",
                  Lines(Repeat(3, kRow40)) + "0000\x81",
                  {"4:5 row 3 short-row: row 3 is 4 characters, shorter than row 0 (40): columns 5 to 40 of row 3 "
                   "stay empty",
                   "4:5 row 4 lead-byte-at-end: the file ends in Shift-JIS lead byte 0x81, which has no byte to pair "
                   "with: it is never read, and rows 4 to 11 come out empty"},
                  12,
                  40},
        CheckCase{"ZeroByteSkipsTheRestOfTheRead",
                  Lines(Concat({kRow40, Zeros(10) + '\0' + Zeros(29)}, Repeat(10, kRow40))),
                  {"2:11 row 1 zero-byte: zero byte ends row 1 here; the 244 bytes read after it for the row are "
                   "skipped, and row 2 starts at line 8 column 4",
                   "2:11 row 1 short-row: row 1 is 10 characters, shorter than row 0 (40): columns 11 to 40 of row 1 "
                   "stay empty",
                   "8:41 row 2 short-row: row 2 is 37 characters, shorter than row 0 (40): columns 38 to 40 of row 2 "
                   "stay empty",
                   "13:1 row 7 missing-rows: the file ends after 7 rows: rows 7 to 11" + kKept},
                  7,
                  40},
        CheckCase{"CellsThatDrawNothing",
                  Lines(Concat({"0a0 07\t9\x82\xA0" + Zeros(22) + "a0456789"}, Repeat(11, kRow40))),
                  {"1:2 row 0 draws-nothing: 'a' is not a digit and draws nothing (2 cells in row 0)",
                   "1:4 row 0 draws-nothing: space is not a digit and draws nothing (1 cell in row 0)",
                   "1:6 row 0 draws-nothing: '7' draws nothing: there is no sprite for 7 (2 cells in row 0)",
                   "1:7 row 0 draws-nothing: tab is not a digit and draws nothing (1 cell in row 0)",
                   "1:8 row 0 draws-nothing: '9' draws nothing: there is no sprite for 9 (2 cells in row 0)",
                   "1:9 row 0 draws-nothing: bytes above 0x7F (first 0x82) are not digits and draw nothing (2 cells "
                   "in row 0)",
                   "1:35 row 0 draws-nothing: '4' draws nothing: there is no sprite for 4 (1 cell in row 0)",
                   "1:36 row 0 draws-nothing: '5' draws nothing: there is no sprite for 5 (1 cell in row 0)",
                   "1:37 row 0 draws-nothing: '6' draws nothing: there is no sprite for 6 (1 cell in row 0)",
                   "1:39 row 0 draws-nothing: '8' draws nothing: there is no sprite for 8 (1 cell in row 0)"},
                  12,
                  40},
        CheckCase{"ShortAndEmptyRows",
                  Lines(Concat({kRow40, Zeros(20), ""}, Repeat(9, kRow40))),
                  {"2:21 row 1 short-row: row 1 is 20 characters, shorter than row 0 (40): columns 21 to 40 of row 1 "
                   "stay empty",
                   "3:1 row 2 short-row: row 2 is empty, shorter than row 0 (40): columns 1 to 40 of row 2 stay "
                   "empty"},
                  12,
                  40},
        // The 'x' lies past the view and is not told of on its own.
        CheckCase{"LongRow",
                  Lines(Concat({kRow40, Zeros(49) + "x" + Zeros(10)}, Repeat(10, kRow40))),
                  {"2:41 row 1 long-row: row 1 is 60 characters, longer than row 0 (40): columns 41 to 60 never come "
                   "into view"},
                  12,
                  40},
        CheckCase{"RowZeroNarrowerThanTheView",
                  Lines(Concat({Zeros(20), Zeros(10)}, Repeat(10, Zeros(20)))),
                  {"1:21 row 0 narrow-map: row 0 is 20 characters, narrower than the 32-column view: the map never "
                   "scrolls, and past the end of each row the view's columns up to 32 stay empty",
                   "2:11 row 1 short-row: row 1 is 10 characters, shorter than row 0 (20): columns 11 to 32 of row 1 "
                   "stay empty"},
                  12,
                  20},
        CheckCase{"LinesAfterTheTwelfth",
                  Lines(Repeat(15, kRow40)),
                  {"13:1 row -1 unread-lines: only twelve rows are read: lines 13 to 15 are never read"},
                  12,
                  40},
        // Only the file's first 8 KiB are read: what follows is told in bytes.
        CheckCase{"LinesPastTheBytesRead",
                  Lines(Repeat(400, kRow40)),
                  {"13:1 row -1 unread-lines: only twelve rows are read: line 13 and the lines after it, 16296 bytes "
                   "in all, are never read"},
                  12,
                  40},
        CheckCase{"FewerThanTwelveRows",
                  Lines(Repeat(5, kRow40)),
                  {"6:1 row 5 missing-rows: the file ends after 5 rows: rows 5 to 11" + kKept},
                  5,
                  40},
        CheckCase{"EmptyFile", "", {"1:1 row 0 missing-rows: the file is empty: rows 0 to 11" + kKept}, 0, 0}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });
// NOLINTEND(bugprone-suspicious-missing-comma)

// ------------------------------------------------ check's editor positions

// The byte an editor shows at LINE:COLUMN, counting an LF as the end of a
// line: "'c'", "LF", "CR", or "end" past the last byte.
std::string ByteAt(const std::string& file, int line, int column) {
  // Walks to the start of the wanted line by stepping past line - 1 LFs, then adds the column. The
  // file must hold that many LFs, because a search that finds none gives npos, and npos + 1 wraps
  // round to 0.
  std::size_t at = 0;
  for (int l = 1; l < line; ++l) at = file.find('\n', at) + 1;
  at += static_cast<std::size_t>(column) - 1;
  // A position just past the last byte is a valid one for messages about the file's end. In
  // LfOnly, 15:1 lies after 14 lines of 203 bytes, at offset 2842, which is the file's size.
  if (at >= file.size()) return "end";
  if (file[at] == '\n') return "LF";
  if (file[at] == '\r') return "CR";
  // The std::string at the front makes both + signs concatenate; a bare literal plus a char would
  // move a pointer instead.
  return std::string("'") + file[at] + "'";
}

// A file, the wording of its first message and the places of all its messages. Only the first
// message is compared in full, since CheckTable covers the wording of the others.
struct LineEndCase {
  const char* name;
  std::string file;
  std::string first;  // the first message, whole
  // "LINE:COLUMN kind at BYTE" for each message, in report order.
  std::vector<std::string> positions;
};

// A suite of its own, because its cases compare the byte found at each position, where CheckTable
// compares rows and full texts.
class LineEndTable : public ::testing::TestWithParam<LineEndCase> {};

// Positions count lines as an editor does, so each opens on the byte the
// message is about; a file's stray line ends are told of first and once.
TEST_P(LineEndTable, CauseFirstAndEditorPositions) {
  // The file is needed twice: check reads it from disk, and ByteAt looks up the reported positions
  // in the same bytes in memory.
  const LineEndCase& c = GetParam();
  const StageReport report = CheckFile(c.file);

  // Must stop the test here, since the next line reads the first warning.
  ASSERT_FALSE(report.warnings.empty());
  EXPECT_EQ(report.warnings[0].message, c.first);
  std::vector<std::string> positions;
  // Joins the position, the kind and the byte found there, so an offset that is wrong by one shows
  // up as a different byte as well as a different number.
  for (const StageWarning& w : report.warnings)
    positions.push_back(std::to_string(w.line) + ":" + std::to_string(w.column) + " " + w.kind + " at " +
                        ByteAt(c.file, w.line, w.column));
  EXPECT_EQ(positions, c.positions);
}

// A stage of 14 lines of 202 columns, as an editor saves it on Linux.
const std::string kLevelLine = "X" + std::string(200, '-') + "1";

INSTANTIATE_TEST_SUITE_P(
    Files, LineEndTable,
    ::testing::Values(
        LineEndCase{"LfOnly",
                    Lines(Repeat(14, kLevelLine), "\n"),
                    "line ends in LF without CR: the viewer ends rows only at CR LF, so rows run on across it and "
                    "lines run together (14 such LFs in rows 0 to 11); save the file with CR LF line ends: set the "
                    "editor's line ends to CRLF, run `unix2dos map.txt`, or use the .editorconfig that `stagetool "
                    "init` writes",
                    {"1:203 lf-line-end at LF", "1:1 draws-nothing at 'X'", "1:2 draws-nothing at '-'",
                     "15:1 short-row at end"}},
        LineEndCase{"MixedCrLfAndLf",
                    Lines(Repeat(2, kRow40)) + kRow40 + "\n" + Lines(Repeat(9, kRow40)),
                    "line ends in LF without CR: the viewer ends rows only at CR LF, so rows run on across it and "
                    "lines run together (1 such LF in row 2); save the file with CR LF line ends: set the editor's "
                    "line ends to CRLF, run `unix2dos map.txt`, or use the .editorconfig that `stagetool init` writes",
                    {"3:41 lf-line-end at LF", "3:41 long-row at LF", "13:1 missing-rows at end"}},
        LineEndCase{"CrOnly",
                    Lines(Repeat(12, kRow40), "\r"),
                    "CR without LF: the viewer ends rows only at CR LF, so rows run on across it (12 such CRs in rows "
                    "0 to 1); save the file with CR LF line ends: set the editor's line ends to CRLF, or use the "
                    ".editorconfig that `stagetool init` writes",
                    {"1:41 cr-line-end at CR", "1:493 short-row at end", "1:493 missing-rows at end"}},
        LineEndCase{"CrLf",
                    Lines(Concat(Repeat(1, kRow40), Repeat(12, "00a" + kRow40.substr(3)))),
                    "'a' is not a digit and draws nothing (11 cells in rows 1 to 11)",
                    {"2:3 draws-nothing at 'a'", "13:1 unread-lines at '0'"}}),
    [](const ::testing::TestParamInfo<LineEndCase>& info) { return std::string(info.param.name); });

// The mend that check suggests is a command to paste into a shell: the name
// quoted as a shell needs it, after "--" when it begins with a dash. Each
// command is also run by sh with a stand-in for unix2dos, which must be
// given the name whole, as its one file.
TEST(StagetoolCheck, SuggestedMendIsQuotedForTheShell) {
  // File name and the command expected for it. Plain names stay bare; blanks, $, backquotes, *, a
  // backslash or a leading ~ call for single quotes, within which a quote is written '\''. Control
  // characters such as the newline, tab and escape need the $'...' form, where backslash escapes
  // work.
  const std::pair<std::string, std::string> cases[] = {
      {"level3.txt", "unix2dos level3.txt"},
      {"level 3.txt", "unix2dos 'level 3.txt'"},
      {"-x.txt", "unix2dos -- -x.txt"},
      {"-x y.txt", "unix2dos -- '-x y.txt'"},
      {"it's $HOME;`id`*.txt", R"(unix2dos 'it'\''s $HOME;`id`*.txt')"},
      {"a\\b.txt", R"(unix2dos 'a\b.txt')"},
      {"~x.txt", "unix2dos '~x.txt'"},
      {"a\nz.txt:1:1: x", R"(unix2dos $'a\nz.txt:1:1: x')"},
      {"it's\t\\\x1b.txt", R"(unix2dos $'it\'s\t\\\x1B.txt')"},
  };
  ScratchDir dir;
  // The current folder belongs to the whole process, so it is kept here and put back at the end
  // for the tests that run after this one.
  const fs::path previous = fs::current_path();
  // Being in the folder lets check be given the bare name. A path in front would appear in the
  // command and would hide the leading dash or tilde that some cases are about.
  fs::current_path(dir.Path());
  for (const auto& [name, expected] : cases) {
    // LF line ends throughout, because the lf-line-end message is the one that suggests the
    // unix2dos command.
    dir.Write(name, Lines(Repeat(12, kRow40), "\n"));
    // The "--" is for the names beginning with a dash, which would otherwise be read as options of
    // check.
    const ToolRun run = Stagetool({"check", "--", name});
    // The 5 is the length of "run `", so start is the first character of the command itself.
    const std::size_t start = run.out.find("run `") + 5;
    // The end is found by the words after the closing backquote, since one of the names holds
    // backquotes of its own and a search for the next one would stop inside it.
    const std::size_t end = run.out.rfind("`, or use the .editorconfig");
    ASSERT_LT(start, end) << run.out;
    const std::string command = run.out.substr(start, end - start);
    EXPECT_EQ(command, expected);

    // The shell function takes the place of any installed unix2dos. It drops a leading "--", then
    // prints the number of arguments left and the first of them. A name left unquoted would show
    // in the count: level 3.txt would arrive as two arguments and print 2:level.
    dir.Write("mend.sh", R"(unix2dos() { [ "$1" = -- ] && shift; printf '%s:%s' "$#" "$1"; }
)" + command + "\n");
    // $'...' is bash's, and POSIX's only since 2024.
    const bool dollarQuoted = command.find("$'") != std::string::npos;
    // The redirection empties "given" on each pass, so nothing is carried over from the name
    // before. Bash is called just for the commands that need its $'...' quoting.
    ASSERT_EQ(std::system(dollarQuoted ? "bash mend.sh > given" : "sh mend.sh > given"), 0) << command;
    std::ifstream in("given");
    // Expects the count 1 and then the name byte for byte, newlines included; printf adds no line
    // end of its own. The empty braces are the end-of-stream iterator.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1:" + name) << command;
  }
  // Leaves the scratch folder before dir goes out of scope.
  fs::current_path(previous);
}

// ------------------------------------------------- check's output, statuses

TEST(StagetoolCheck, ExitStatusAndSummary) {
  // Covers the three statuses in turn, and for each which of the two streams has text and which
  // stays empty.
  ScratchDir dir;
  const std::string clean = dir.Path() + "/clean.txt";
  const std::string warned = dir.Path() + "/warned.txt";
  dir.Write("clean.txt", Lines(Repeat(12, kRow40)));
  // Exactly as wide as the view and one line too long: the summary then says that the view does
  // not scroll, and counts its single warning in the singular.
  dir.Write("warned.txt", Lines(Repeat(13, Zeros(32))));
  // A folder exists and yet cannot be read as a map, which gives a different system message than a
  // missing file does.
  dir.MakeDir("folder");

  ToolRun run = Stagetool({"check", clean});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, clean + ": 12 rows, 40 columns wide; the view scrolls from column 0 to 8; no warnings\n");
  EXPECT_EQ(run.errors, "");

  // Warnings go to standard output in the FILE:LINE:COLUMN: form, with the path as it was given,
  // and the summary follows them. Standard error is for failures.
  run = Stagetool({"check", warned});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, warned + ":13:1: only twelve rows are read: line 13 is never read\n" + warned +
                         ": 12 rows, 32 columns wide; the view does not scroll; 1 warning\n");

  run = Stagetool({"check", dir.Path() + "/missing.txt"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.errors, "stagetool: cannot open " + dir.Path() + "/missing.txt: No such file or directory\n");

  // With --json a failure still prints nothing on standard output, so a program reading the JSON
  // gets no output and status 2, and not a partial object.
  run = Stagetool({"check", "--json", dir.Path() + "/folder"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.errors, "stagetool: cannot open " + dir.Path() + "/folder: Is a directory\n");
}

// Quotes and bytes above 0x7F in the file name and the messages; a warning
// that is about no row has a null row.
TEST(StagetoolCheck, JsonReport) {
  // Pins the JSON as exact text, with its key order and without spaces between keys and values, so
  // a change in either shows up here.
  ScratchDir dir;
  const std::string name = "st\"age\xC3\xA9.txt";
  // Thirteen lines: the first begins with a quote, so that one lands inside a message, and the
  // last goes unread, which gives the warning whose row is null.
  dir.Write(name, Lines(Concat({"\"" + Zeros(39)}, Repeat(12, kRow40))));
  // Relative, so that the expected text does not hold the scratch path.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.Path());
  const ToolRun run = Stagetool({"check", "--json", name});
  // Put back straight after the run, before any expectation is checked.
  fs::current_path(previous);

  EXPECT_EQ(run.status, 1);
  // The two warnings differ in row: the cell in row 0 has the number 0, while the unread line
  // belongs to no row and has null where the text report's row is -1.
  EXPECT_EQ(run.out,
            "{\"file\":\"st\\\"age\\u00c3\\u00a9.txt\",\"rows\":12,\"width\":40,\"maxScrollColumn\":8,\"warnings\":["
            "{\"line\":1,\"column\":1,\"row\":0,\"kind\":\"draws-nothing\",\"message\":\"'\\\"' is not a digit and "
            "draws nothing (1 cell in row 0)\"},"
            "{\"line\":13,\"column\":1,\"row\":null,\"kind\":\"unread-lines\",\"message\":\"only twelve rows are "
            "read: line 13 is never read\"}]}\n");
  EXPECT_EQ(run.errors, "");
}

// ----------------------------------------------------------- command line

struct UsageCase {
  // Part of the gtest name, as in the other tables.
  const char* name;
  // The arguments after the program's name; the NoCommand case passes none.
  std::vector<std::string> args;
  int status;
  // Left empty, it means that standard output must be empty, not that anything will do. The help
  // and version cases give the start of the text only, as the rest may change.
  std::string outStart;  // what stdout begins with
  std::string errors;    // stderr, whole
};

// One suite for all commands, since the parser's answers have the same form for each: a status,
// the start of standard output and the whole of standard error.
class CommandLineTable : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineTable, StatusAndMessages) {
  const UsageCase& c = GetParam();
  const ToolRun run = Stagetool(c.args);
  EXPECT_EQ(run.status, c.status);
  // substr copes with an output shorter than the expected start: it returns what there is, and the
  // comparison fails without an exception.
  EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
  // An empty start matches any output, so silence has to be checked on its own.
  if (c.outStart.empty()) {
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(run.errors, c.errors);
}

// The two lines of standard error for a wrong command line. Errors about a file lack the second
// line, which is why the cases with a file that cannot be opened write out their text and do not
// call this.
std::string Usage(const std::string& error) {
  return "stagetool: " + error + "\nTry 'stagetool --help' for more information.\n";
}

// Values appear both as a separate word and after "=", since both forms must be parsed alike. The
// view cases end at the parser, at --help or at a missing file, so none of them gets as far as
// showing a stage. A new view case should keep to that, or the test would wait on a viewer.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTable,
    ::testing::Values(
        UsageCase{"Help",
                  {"--help"},
                  0,
                  "Usage: stagetool check [--json] [FILE]\n"
                  "  or:  stagetool render [-o OUT.png] [--scale 0.5|1] [--column N] [FILE]\n"
                  "  or:  stagetool view [--watch] [--column N] [--zoom N] [--editor CMD] [FILE]\n"
                  "  or:  stagetool view --goto LINE[:COLUMN] [--watch] [FILE]\n"
                  "  or:  stagetool init [DIR]\n",
                  ""},
        UsageCase{"ShortHelp", {"-h"}, 0, "Usage: stagetool check", ""},
        UsageCase{"HelpAfterACommand", {"render", "-o", "x.png", "--help"}, 0, "Usage: stagetool check", ""},
        UsageCase{"Version", {"--version"}, 0, "stagetool (stageview) ", ""},
        UsageCase{"NoCommand", {}, 2, "", Usage("missing command: check, render, view, init, export, import or lsp")},
        UsageCase{"UnknownCommand",
                  {"draw"},
                  2,
                  "",
                  Usage("unknown command 'draw': check, render, view, init, export, import or lsp")},
        UsageCase{
            "RenderOptionForCheck", {"check", "--scale", "1"}, 2, "", Usage("unknown option '--scale' for check")},
        UsageCase{"CheckOptionForRender", {"render", "--json"}, 2, "", Usage("unknown option '--json' for render")},
        UsageCase{"FlagWithAValue", {"check", "--json=yes"}, 2, "", Usage("unknown option '--json=yes' for check")},
        UsageCase{"ViewOptionForCheck", {"check", "--watch"}, 2, "", Usage("unknown option '--watch' for check")},
        UsageCase{"ViewOptionForRender", {"render", "--watch"}, 2, "", Usage("unknown option '--watch' for render")},
        UsageCase{"RenderOptionForView", {"view", "-o", "x.png"}, 2, "", Usage("unknown option '-o' for view")},
        UsageCase{"CheckOptionForView", {"view", "--json"}, 2, "", Usage("unknown option '--json' for view")},
        UsageCase{"WatchWithAValue", {"view", "--watch=1"}, 2, "", Usage("unknown option '--watch=1' for view")},
        UsageCase{"ViewColumnNotANumber",
                  {"view", "--watch", "--column=x", "a.txt"},
                  2,
                  "",
                  Usage("--column takes a scroll column (0, 1, 2 ...), not 'x'")},
        UsageCase{"ZoomOutOfRange", {"view", "--zoom", "5"}, 2, "", Usage("--zoom takes 1, 2, 3 or 4, not '5'")},
        UsageCase{"ZoomZero", {"view", "--zoom=0"}, 2, "", Usage("--zoom takes 1, 2, 3 or 4, not '0'")},
        UsageCase{"ZoomForRender", {"render", "--zoom", "2"}, 2, "", Usage("unknown option '--zoom' for render")},
        UsageCase{"EditorWithAnUnclosedQuote",
                  {"view", "--editor", "vim '%{file}"},
                  2,
                  "",
                  Usage("the editor command has an unclosed '")},
        UsageCase{"EditorEmpty", {"view", "--editor="}, 2, "", Usage("the editor command is empty")},
        UsageCase{"ViewTwoFiles", {"view", "a.txt", "b.txt"}, 2, "", Usage("only one FILE, not 'a.txt' and 'b.txt'")},
        UsageCase{"HelpForView", {"view", "--watch", "--help"}, 0, "Usage: stagetool check", ""},
        UsageCase{"GotoNotANumber",
                  {"view", "--goto", "x", "a.txt"},
                  2,
                  "",
                  Usage("--goto takes LINE or LINE:COLUMN, each from 1, not 'x'")},
        UsageCase{"GotoLineZero",
                  {"view", "--goto=0:3"},
                  2,
                  "",
                  Usage("--goto takes LINE or LINE:COLUMN, each from 1, not '0:3'")},
        UsageCase{"GotoColumnZero",
                  {"view", "--goto", "3:0"},
                  2,
                  "",
                  Usage("--goto takes LINE or LINE:COLUMN, each from 1, not '3:0'")},
        UsageCase{"GotoNoColumnAfterTheColon",
                  {"view", "--goto", "3:"},
                  2,
                  "",
                  Usage("--goto takes LINE or LINE:COLUMN, each from 1, not '3:'")},
        UsageCase{"GotoTwoColons",
                  {"view", "--goto", "3:4:5"},
                  2,
                  "",
                  Usage("--goto takes LINE or LINE:COLUMN, each from 1, not '3:4:5'")},
        UsageCase{"GotoAndColumn",
                  {"view", "--goto", "3", "--column", "2"},
                  2,
                  "",
                  Usage("--goto and --column do not go together: the goto chooses the column")},
        UsageCase{"GotoForRender", {"render", "--goto", "3"}, 2, "", Usage("unknown option '--goto' for render")},
        UsageCase{"GotoOfAMissingFile",
                  {"view", "--goto", "3", "missing.txt"},
                  2,
                  "",
                  "stagetool: cannot open missing.txt: No such file or directory\n"},
        UsageCase{"ScaleOutOfChoice", {"render", "--scale", "2"}, 2, "", Usage("--scale takes 0.5 or 1, not '2'")},
        UsageCase{"NegativeColumn",
                  {"render", "--column=-1"},
                  2,
                  "",
                  Usage("--column takes a scroll column (0, 1, 2 ...), not '-1'")},
        UsageCase{"ColumnNotANumber",
                  {"render", "--column", "3x"},
                  2,
                  "",
                  Usage("--column takes a scroll column (0, 1, 2 ...), not '3x'")},
        UsageCase{"MissingValue", {"render", "-o"}, 2, "", Usage("option '-o' needs a value")},
        UsageCase{"TwoFiles", {"check", "a.txt", "b.txt"}, 2, "", Usage("only one FILE, not 'a.txt' and 'b.txt'")},
        UsageCase{"OptionForInit", {"init", "--json"}, 2, "", Usage("unknown option '--json' for init")},
        UsageCase{"TwoFolders", {"init", "a", "b"}, 2, "", Usage("only one DIR, not 'a' and 'b'")},
        // After "--" an option-like word is the FILE.
        UsageCase{"EndOfOptions",
                  {"check", "--", "--json"},
                  2,
                  "",
                  "stagetool: cannot open --json: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// ----------------------------------------------------------------- render

// A 40-column stage with every chip, the characters that draw nothing, a
// short, an empty and an over-long row.
const std::string kStage = Lines({
    "0000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000300",
    "0000300000000000000000000000000000011100",
    "0001110000000200000000000a00000000000000",
    "0000000000011100000000000000000000000000",
    "0000000000000000000456789000000000000000",
    "000000000000000000",
    "",
    "0000000020000000000000000000000000000000000000000002",
    "0002000000000000000000011110000000000020",
    "1111111111111111000011111111111111111111",
    "1111111111111111000011111111111111111111",
});

// Runs in a scratch folder holding media/ with the project's sprites and
// kStage as the map file, as the viewer's working folder would.
class RenderTest : public ::testing::Test {
 protected:
  // The folder is filled first and entered last. After that, relative names in the tests and the
  // tool's default file name both resolve inside it.
  RenderTest() {
    dir_.CopyMedia("media");
    // This is the path that check and render read when no FILE is given.
    dir_.Write("media/mapdata.txt", kStage);
    previous_ = fs::current_path();
    fs::current_path(dir_.Path());
  }
  // The destructor's body runs before the members are destroyed, so the process has left the
  // folder by the time dir_ goes.
  ~RenderTest() override { fs::current_path(previous_); }

  // Renders with `args` into out.png and reads it back.
  static RgbaImage Render(std::vector<std::string> args) {
    // Put in front so that a test's own arguments follow, a FILE name at the end included.
    args.insert(args.begin(), {"render", "-o", "out.png"});
    const ToolRun run = Stagetool(args);
    // A picture that goes to a file leaves both streams silent. The checks are EXPECTs, as the
    // function has to return an image.
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.out, "");
    std::string error;
    std::optional<RgbaImage> image = ReadPngFile("out.png", error);
    EXPECT_TRUE(image) << error;
    // When the file could not be read the caller gets an empty image, whose size then fails the
    // caller's own checks; an empty optional is never dereferenced.
    return image.value_or(RgbaImage{});
  }

  // Lists files and folders at any depth by their path from the scratch folder. It compares names,
  // not contents, and as a set it does not depend on the order in which the folder is read.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.Path()))
      names.insert(fs::relative(entry.path(), dir_.Path()).string());
    return names;
  }

  // Protected and not private, so that the tests, which are classes derived from this one, can
  // write further files.
  ScratchDir dir_;
  fs::path previous_;
};

// Copies the columns from left to left + width - 1 over the full height, row by row, which is the
// pixel order of the image itself, so the result can be compared with a rendered frame. The range
// must lie within the image.
RgbaImage Crop(const RgbaImage& image, int left, int width) {
  RgbaImage part;
  part.width = width;
  part.height = image.height;
  for (int y = 0; y < image.height; ++y)
    for (int x = left; x < left + width; ++x) part.pixels.push_back(image.At(x, y));
  return part;
}

// Render arguments, the golden picture to match and the size expected before the pixels are
// compared.
struct GoldenCase {
  const char* name;
  std::vector<std::string> args;
  // A bare file name; ExpectMatchesGolden takes it together with the image.
  const char* golden;
  int width;
  int height;
};

// RenderTest already derives from gtest's Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class RenderGolden : public RenderTest, public ::testing::WithParamInterface<GoldenCase> {};

// STAGEVIEW_REGENERATE_GOLDEN=1 writes the pictures anew.
TEST_P(RenderGolden, MatchesGoldenPicture) {
  const GoldenCase& c = GetParam();
  const RgbaImage image = Render(c.args);
  // The size is checked first and stops the test, so a wrong scale or width is reported as two
  // numbers and not as a difference in pixels.
  ASSERT_EQ(image.width, c.width);
  ASSERT_EQ(image.height, c.height);

  testing::ExpectMatchesGolden(image, c.golden);
}

// A cell is 25 pixels at the default scale of 0.5 and 50 at scale 1. The 40 columns by 12 rows of
// kStage are thus 1000 x 300 or 2000 x 600, and a frame of 32 columns is 800 x 300. The row longer
// than row 0 does not widen the picture.
INSTANTIATE_TEST_SUITE_P(
    Stage, RenderGolden,
    ::testing::Values(GoldenCase{"HalfSize", {}, "stagetool_stage_half.png", 1000, 300},
                      GoldenCase{"FullSize", {"--scale", "1"}, "stagetool_stage_full.png", 2000, 600},
                      GoldenCase{"ViewerFrame", {"--column=5"}, "stagetool_column5.png", 800, 300}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

// The viewer's frame at a scroll column is the whole stage's picture seen
// through the 32-column window, at either scale.
TEST_F(RenderTest, ColumnFrameIsAWindowOntoTheWholeStage) {
  for (const char* scale : {"0.5", "1"}) {
    const RgbaImage stage = Render({"--scale", scale});
    // The cell size is taken from the picture: 300 / 12 = 25 or 600 / 12 = 50 pixels. The same
    // loop then serves both scales.
    const int cell = stage.height / 12;
    // The first column, one in between, and 8, the last that a map of 40 columns scrolls to. At
    // half size its window covers pixels 200 to 999 and so ends exactly at the right edge.
    for (int column : {0, 3, 8}) {
      const RgbaImage frame = Render({"--scale", scale, "--column", std::to_string(column)});
      ASSERT_EQ(frame.width, 32 * cell);
      ASSERT_EQ(frame.height, 12 * cell);
      // Compared inside EXPECT_TRUE so that a failure prints the scale and the column, not two
      // full lists of pixels.
      EXPECT_TRUE(frame.pixels == Crop(stage, column * cell, 32 * cell).pixels)
          << "scale " << scale << ", column " << column;
    }
  }
}

// A map, the render arguments and the size of the picture. The pixels are left to the golden and
// window tests.
struct SizeCase {
  const char* name;
  std::string map;
  std::vector<std::string> args;
  int width;
  int height;
};

// Uses the fixture for its sprites; the map comes from the case and not from kStage.
class RenderSize : public RenderTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RenderSize, CoversEveryColumnTheViewCanShow) {
  const SizeCase& c = GetParam();
  // A file of its own, passed by name, so media/mapdata.txt stays as the fixture wrote it.
  dir_.Write("stage.txt", c.map);
  std::vector<std::string> args = c.args;
  // The file name goes after the options of the case.
  args.emplace_back("stage.txt");
  const RgbaImage image = Render(args);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
}

// The picture is never narrower than the view: 20 columns, or none at all, still give 32 x 25 =
// 800 pixels. The widest row, 255 columns at 50 pixels, gives 12750. The scale is also accepted as
// 1.0, and a frame at full size is 32 x 50 = 1600 wide.
INSTANTIATE_TEST_SUITE_P(
    Maps, RenderSize,
    ::testing::Values(SizeCase{"NarrowMapShowsTheWholeView", Lines(Repeat(12, Zeros(20))), {}, 800, 300},
                      SizeCase{"EmptyFileShowsTheWholeView", "", {}, 800, 300},
                      SizeCase{"WidestMapAtFullSize", Lines(Repeat(12, Digits(255))), {"--scale=1.0"}, 12750, 600},
                      SizeCase{
                          "FrameAtFullSize", Lines(Repeat(12, kRow40)), {"--scale", "1", "--column", "8"}, 1600, 600}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// Calls the tool directly, because Render would add a -o and so hide the default output name.
TEST_F(RenderTest, DefaultsToTheMapFileAndStagePng) {
  const ToolRun run = Stagetool({"render"});
  EXPECT_EQ(run.status, 0) << run.errors;
  std::string error;
  const std::optional<RgbaImage> image = ReadPngFile("stage.png", error);
  ASSERT_TRUE(image) << error;
  // 40 columns x 25 pixels: this width shows both that kStage was the map read and that half size
  // is the default scale.
  EXPECT_EQ(image->width, 1000);
}

// The status is 1 because kStage has odd cells and uneven rows on purpose.
TEST_F(RenderTest, CheckDefaultsToTheMapFile) {
  const ToolRun run = Stagetool({"check"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out.substr(0, 22), "media/mapdata.txt:4:26");
}

// A backslash in FILE is part of the name, as the shell passed it on, not a
// folder separator as in the viewer's own stored names: with only
// media/mapdata.txt there, media\mapdata.txt cannot be opened, and once it
// is there it is the one read.
TEST_F(RenderTest, BackslashInFileIsPartOfTheName) {
  // One backslash in the name itself; the doubling is C++ notation.
  const std::string name = "media\\mapdata.txt";
  // First round, with no such file: both commands must refuse the name and not fall back to the
  // map in the media folder.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", name}, std::vector<std::string>{"render", "-o", "out.png", name}}) {
    const ToolRun run = Stagetool(args);
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.errors, "stagetool: cannot open " + name + ": No such file or directory\n") << args[0];
  }
  // The render that could not open its map has not created its output file either.
  EXPECT_FALSE(fs::exists("out.png"));

  // Now a file of this very name is in the scratch folder itself. It is 32 columns wide and clean,
  // so its results cannot be mistaken for those of kStage.
  dir_.Write(name, Lines(Repeat(12, Zeros(32))));
  const ToolRun check = Stagetool({"check", name});
  EXPECT_EQ(check.status, 0);
  // Printed escaped, as every name in a FILE: line is: doubled.
  EXPECT_EQ(check.out, "media\\\\mapdata.txt: 12 rows, 32 columns wide; the view does not scroll; no warnings\n");
  EXPECT_EQ(Render({name}).width, 32 * 25) << "kStage's 40 columns are 1000 pixels wide";
}

// A way to make a render fail and the one error line that must come of it.
struct FailureCase {
  const char* name;
  // Changes the scratch folder before the run. It is also where a case replaces the map, as the
  // one that does not scroll does.
  std::function<void(const ScratchDir&)> spoil;
  // Added after the test's own -o, so a case may give a second -o to send the picture elsewhere.
  std::vector<std::string> args;
  std::string errors;
};

// Shares the fixture's working setup, so a failure comes from what the case spoils or asks for.
class RenderFailure : public RenderTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed render says why, exits 2 and leaves no picture behind: the old
// out.png stays as it was and no other file appears.
TEST_P(RenderFailure, SaysWhyAndWritesNothing) {
  const FailureCase& c = GetParam();
  // Not a picture at all, just bytes that are easy to recognise if the tool leaves them alone.
  dir_.Write("out.png", "the picture before");
  c.spoil(dir_);
  // Taken after the spoiling, or a sprite that the case removed would count as a change made by
  // the render.
  const std::set<std::string> before = Files();
  std::vector<std::string> args = {"render", "-o", "out.png"};
  // In OutputFolderMissing this gives two -o options. The later one is expected to win, as the
  // error names its path.
  args.insert(args.end(), c.args.begin(), c.args.end());

  const ToolRun run = Stagetool(args);

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.errors, c.errors);
  std::ifstream in("out.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the picture before");
  // The same names as before the run: no partly written picture and no temporary file is left
  // over.
  EXPECT_EQ(Files(), before);
}

// For the cases whose arguments alone cause the failure.
void Unchanged(const ScratchDir&) {}

// Column 9 is one past the last valid column, 40 - 32 = 8. A map of exactly 32 columns has a
// message of its own, because its range would be column 0 alone.
INSTANTIATE_TEST_SUITE_P(
    Errors, RenderFailure,
    ::testing::Values(
        FailureCase{"MissingSprite",
                    [](const ScratchDir& d) { d.Remove("media/smp2_knife.png"); },
                    {},
                    "stagetool: cannot load media/smp2_knife.png: No such file or directory\n"},
        FailureCase{"SpriteNotAPng",
                    [](const ScratchDir& d) { d.Write("media/smp2_block.png", "GIF89a"); },
                    {},
                    "stagetool: cannot load media/smp2_block.png: not a PNG file\n"},
        FailureCase{"MissingMap",
                    Unchanged,
                    {"nothing.txt"},
                    "stagetool: cannot open nothing.txt: No such file or directory\n"},
        FailureCase{"ColumnPastTheEnd",
                    Unchanged,
                    {"--column", "9"},
                    "stagetool: scroll column 9 is out of range: the view of media/mapdata.txt scrolls from column 0 "
                    "to 8\n"},
        FailureCase{"ColumnOfAMapThatDoesNotScroll",
                    [](const ScratchDir& d) { d.Write("media/mapdata.txt", Lines(Repeat(12, Zeros(32)))); },
                    {"--column", "1"},
                    "stagetool: scroll column 1 is out of range: the view of media/mapdata.txt does not scroll, only "
                    "column 0 is shown\n"},
        FailureCase{"OutputFolderMissing",
                    Unchanged,
                    {"-o", "no/such/folder/stage.png"},
                    "stagetool: cannot write no/such/folder/stage.png: No such file or directory\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------------- render's output

std::string FileBytes(const std::string& path) {
  // Opened as binary so that the bytes arrive unchanged. A file that cannot be opened yields an
  // empty string, which then fails to decode as a picture.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads the entry itself with lstat and does not follow links, so a symbolic link can be told from
// the file it names. The word struct is needed because a function called stat hides the type.
struct stat Status(const std::string& path) {
  // Zeroed, so that after a failed lstat the mode is 0 and matches none of the kinds tested for.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The -o argument, and the read end of a FIFO destination.
struct Destination {
  // Set by the case's make function and passed to the tool just as it is.
  std::string arg;
  // Owned by this struct and closed by its destructor; -1 means that the destination is no FIFO.
  // The tests pass the struct by reference, as a copy would close the same descriptor a second
  // time.
  int reader = -1;

  ~Destination() {
    if (reader >= 0) ::close(reader);
  }
  // What the FIFO holds: all a writer wrote, once it has closed its end.
  std::string Drain() const {
    // To be called after the render has finished, when the writer's end is closed and the picture
    // waits in the pipe.
    std::string bytes;
    char buffer[4096];
    // Ends when read returns 0, which for a FIFO means that it is empty and has no writer. The
    // descriptor is non-blocking, so with a writer still open read would return -1 and end the
    // loop as well, without waiting.
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }
};

// One kind of destination: how to set it up before the render and how to get the picture back from
// it afterwards.
struct OutputCase {
  const char* name;
  // Prepares the scratch folder and must set the destination's arg.
  std::function<void(const ScratchDir&, Destination&)> make;
  // Checks what the destination is now; returns what it received.
  std::function<std::string(const ScratchDir&, const Destination&, const ToolRun&)> received;
};

// Derives from RenderTest for the sprites and the map, since these renders have to succeed.
class RenderOutput : public RenderTest, public ::testing::WithParamInterface<OutputCase> {};

// The replaced file's mode and a symbolic link to it are kept; anything but
// a regular file is written straight and stays what it was; "-" is standard
// output; a temporary name never overflows the folder's name limit; no
// temporary file is left.
TEST_P(RenderOutput, ReachesTheDestinationWhole) {
  const OutputCase& c = GetParam();
  Destination destination;
  // Comes before the run: what already exists at the destination is what these cases are about.
  c.make(dir_, destination);
  // Column 0 asks for a single frame and not the whole stage, which keeps the picture small enough
  // for the FIFO case.
  const ToolRun run = Stagetool({"render", "--column", "0", "-o", destination.arg});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");

  std::string error;
  // Each case returns the bytes found where the picture should have gone. Decoding them below
  // shows that they arrived in full and in order.
  const std::string png = c.received(dir_, destination, run);
  const std::optional<RgbaImage> image =
      DecodePng({reinterpret_cast<const unsigned char*>(png.data()), png.size()}, error);
  ASSERT_TRUE(image) << error;
  // A frame of 32 columns x 25 pixels.
  EXPECT_EQ(image->width, 800);
  // Leftovers are looked for by a leading dot in the path from the scratch folder, so this covers
  // the folder's top level, where most destinations lie.
  for (const std::string& name : Files()) EXPECT_FALSE(name.starts_with(".")) << name;
}

// Differs from the 0600 of the file as it is written and from the 0644 that a new file gets under
// the common umask 022, so a mode that was not carried over shows up.
const mode_t kOwnerWriteGroupRead = 0640;

// Shared by the cases that replace a picture. Those that go through a link call it first and then
// set arg to the link's name.
void ExistingFile(const ScratchDir& d, Destination& destination) {
  d.Write("old.png", "the picture before");
  // Set with chmod, since the mode given when a file is created is cut down by the umask and
  // chmod's is not.
  ASSERT_EQ(::chmod((d.Path() + "/old.png").c_str(), kOwnerWriteGroupRead), 0);
  destination.arg = "old.png";
}

// Builds a valid name four characters short of the folder's limit: limit - 8 letters and the four
// of ".png", 251 where the limit is 255. A temporary name made by adding more than four characters
// to it would be too long. The result depends only on the folder, so the case can call this twice
// and get the same name.
std::string NearNameMax(const ScratchDir& d) {
  const long limit = ::pathconf(d.Path().c_str(), _PC_NAME_MAX);
  return std::string(static_cast<std::size_t>(limit) - 8, 'x') + ".png";
}

// Each case pairs the setup with a check of what the destination is afterwards. The picture is
// decoded in the test body, so the cases only have to say where its bytes are.
INSTANTIATE_TEST_SUITE_P(
    Destinations, RenderOutput,
    ::testing::Values(
        OutputCase{"ExistingFileKeepsItsMode", ExistingFile,
                   [](const ScratchDir&, const Destination&, const ToolRun&) {
                     // The mask keeps the permission bits and drops the file type that st_mode
                     // also holds.
                     EXPECT_EQ(Status("old.png").st_mode & 07777, kOwnerWriteGroupRead);
                     return FileBytes("old.png");
                   }},
        OutputCase{"SymbolicLinkStaysALink",
                   [](const ScratchDir& d, Destination& destination) {
                     ExistingFile(d, destination);
                     // The target is relative and is read from the folder of the link, which here
                     // is the scratch folder.
                     fs::create_symlink("old.png", fs::path(d.Path()) / "link.png");
                     // Replaces the name that ExistingFile has just set.
                     destination.arg = "link.png";
                   },
                   [](const ScratchDir&, const Destination&, const ToolRun&) {
                     EXPECT_TRUE(S_ISLNK(Status("link.png").st_mode));
                     // The mode belongs to the file behind the link, so that is where it must have
                     // been kept.
                     EXPECT_EQ(Status("old.png").st_mode & 07777, kOwnerWriteGroupRead);
                     return FileBytes("old.png");
                   }},
        // The reader is open before the render, so that the render's open
        // does not wait, and the picture fits in the pipe's buffer.
        OutputCase{"Fifo",
                   [](const ScratchDir& d, Destination& destination) {
                     const std::string fifo = d.Path() + "/out.fifo";
                     ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                     // O_NONBLOCK lets this open return although nobody writes yet. Without it the
                     // call would wait for a writer that this same thread has yet to start.
                     destination.reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                     ASSERT_GE(destination.reader, 0);
                     destination.arg = "out.fifo";
                   },
                   [](const ScratchDir&, const Destination& destination, const ToolRun&) {
                     // Still a FIFO, so the picture was written into it and did not replace it
                     // with a regular file.
                     EXPECT_TRUE(S_ISFIFO(Status("out.fifo").st_mode));
                     return destination.Drain();
                   }},
        OutputCase{"StandardOutput", [](const ScratchDir&, Destination& destination) { destination.arg = "-"; },
                   [](const ScratchDir& d, const Destination&, const ToolRun& run) {
                     // The dash must not have been taken for a file name.
                     EXPECT_FALSE(fs::exists(fs::path(d.Path()) / "-"));
                     // The picture comes through the captured stream; a std::string holds its zero
                     // bytes as well as any others.
                     return run.out;
                   }},
        OutputCase{"NameNearTheFileSystemsLimit",
                   [](const ScratchDir& d, Destination& destination) { destination.arg = NearNameMax(d); },
                   [](const ScratchDir& d, const Destination&, const ToolRun&) { return FileBytes(NearNameMax(d)); }},
        // Written 0600 and given its mode at the end: a new file's is the
        // usual one, 0666 less the umask.
        OutputCase{"NewFileGetsTheUsualMode",
                   [](const ScratchDir&, Destination& destination) { destination.arg = "new.png"; },
                   [](const ScratchDir&, const Destination&, const ToolRun&) {
                     // The umask can be read only by setting it, so it is 0 for a moment and put
                     // back by the next line.
                     const mode_t mask = ::umask(0);
                     ::umask(mask);
                     // Under a umask of 022 this is 0644.
                     EXPECT_EQ(Status("new.png").st_mode & 07777, 0666 & ~mask);
                     return FileBytes("new.png");
                   }},
        // A link that names a file not made yet: the file is made, as `>`
        // would make it, and the link stays.
        OutputCase{"DanglingLinkStaysALink",
                   [](const ScratchDir& d, Destination& destination) {
                     // A symbolic link may name a file that does not exist. later.png appears only
                     // if the render follows the link.
                     fs::create_symlink("later.png", fs::path(d.Path()) / "link.png");
                     destination.arg = "link.png";
                   },
                   [](const ScratchDir&, const Destination&, const ToolRun&) {
                     EXPECT_TRUE(S_ISLNK(Status("link.png").st_mode));
                     return FileBytes("later.png");
                   }},
        // A relative link is read from its own folder, through a second link.
        OutputCase{"ChainOfRelativeLinks",
                   [](const ScratchDir& d, Destination& destination) {
                     ExistingFile(d, destination);
                     d.MakeDir("sub");
                     // Read from sub, where the link lies, ../old.png is the old picture. Read
                     // from the scratch folder it would point outside it, so resolving both links
                     // from one folder fails here.
                     fs::create_symlink("../old.png", fs::path(d.Path()) / "sub/inner.png");
                     fs::create_symlink("sub/inner.png", fs::path(d.Path()) / "outer.png");
                     // Two steps lead to the file: outer.png, then sub/inner.png, then old.png.
                     // Both links must still be links afterwards.
                     destination.arg = "outer.png";
                   },
                   [](const ScratchDir&, const Destination&, const ToolRun&) {
                     EXPECT_TRUE(S_ISLNK(Status("outer.png").st_mode));
                     EXPECT_TRUE(S_ISLNK(Status("sub/inner.png").st_mode));
                     EXPECT_EQ(Status("old.png").st_mode & 07777, kOwnerWriteGroupRead);
                     return FileBytes("old.png");
                   }},
        // The name given gets the new picture; another hard link to the old
        // file keeps the old picture, as after any atomic replace.
        OutputCase{"HardLinkedFile",
                   [](const ScratchDir& d, Destination& destination) {
                     ExistingFile(d, destination);
                     // Both names now share one file, so writing into old.png in place would also
                     // change other.png.
                     fs::create_hard_link(fs::path(d.Path()) / "old.png", fs::path(d.Path()) / "other.png");
                   },
                   [](const ScratchDir&, const Destination&, const ToolRun&) {
                     // The old contents survive under the other name, which shows that old.png was
                     // given a new file and was not overwritten.
                     EXPECT_EQ(FileBytes("other.png"), "the picture before");
                     return FileBytes("old.png");
                   }}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// ------------------------------------------------ failures on any path

// A stream whose every write fails: with `throwing`, by throwing what a
// full memory throws.
class FailingBuffer : public std::streambuf {
 protected:
  // Both functions have to throw: a stream may send single characters through overflow and whole
  // runs through xsputn. The ostream catches the exception and sets badbit, and passes it on only
  // if its exception mask asks for that.
  int_type overflow(int_type) override { throw std::bad_alloc(); }
  std::streamsize xsputn(const char*, std::streamsize) override { throw std::bad_alloc(); }
};

// An output that cannot be written, or an exception on the way, is status 2
// with one line, never a success nor an abort.
TEST(StagetoolFailure, OutputThatCannotBeWrittenIsStatusTwo) {
  ScratchDir dir;
  // One line too many, so the check itself would end with status 1; the 2 expected below can only
  // come from the output failing.
  dir.Write("map.txt", Lines(Repeat(13, kRow40)));
  const std::vector<std::string> args = {"check", "--json", dir.Path() + "/map.txt"};
  FailingBuffer buffer;
  std::ostringstream errors;

  // With the default mask the exception stays inside the stream and only badbit remains, so the
  // tool has to look at the stream's state to notice.
  std::ostream failing(&buffer);
  EXPECT_EQ(RunStageTool(args, failing, errors), 2);
  EXPECT_EQ(errors.str(), "stagetool: cannot write standard output\n");

  // Clears the first message, so that the second comparison sees one line only.
  errors.str("");
  std::ostream throwing(&buffer);
  // With badbit in the mask the stream rethrows what the buffer threw, the bad_alloc itself. It is
  // reported as lack of memory and not as an output error.
  throwing.exceptions(std::ios::badbit);
  EXPECT_EQ(RunStageTool(args, throwing, errors), 2);
  EXPECT_EQ(errors.str(), "stagetool: out of memory\n");
}

// What a read for the watch finds, by what is at the file's path.
struct SavedReadCase {
  const char* name;
  // Puts something, or nothing, at the path and returns whatever must stay alive during the read.
  // A shared_ptr<void> can hold any type and still destroys it properly.
  std::function<std::shared_ptr<void>(const ScratchDir&, const std::string& path)> place;
  // The answers separate a file that was read, one not yet settled, one that is gone and one that
  // cannot be read for another reason.
  SavedRead expected;
};

const std::vector<SavedReadCase> kSavedReadCases = {
    {"AWholeFile",
     [](const ScratchDir& d, const std::string&) -> std::shared_ptr<void> {
       d.Write("level.txt", "1\r\n");
       // Nothing to keep: the file is already complete on disk.
       return nullptr;
     },
     SavedRead::Read},
    {"StillOpenForWriting",
     [](const ScratchDir& d, const std::string& path) -> std::shared_ptr<void> {
       d.Write("level.txt", "1\r\n");
       // Opened for appending, so the contents stay the same as in the first case. The open writer
       // is the only difference, and it alone must change the answer.
       return std::make_shared<std::ofstream>(path, std::ios::app);
     },
     SavedRead::Unsettled},
    {"Gone", [](const ScratchDir&, const std::string&) -> std::shared_ptr<void> { return nullptr; }, SavedRead::Gone},
    {"AFolderInItsPlace",
     [](const ScratchDir& d, const std::string&) -> std::shared_ptr<void> {
       // Something is at the path, so the answer is Failed and not Gone.
       d.MakeDir("level.txt");
       return nullptr;
     },
     SavedRead::Failed},
};

// Needs no sprites and no change of folder, so it builds on the plain parameter fixture, with a
// scratch folder for each test.
class SavedReadTable : public ::testing::TestWithParam<SavedReadCase> {};

TEST_P(SavedReadTable, SaysWhatItFound) {
  ScratchDir dir;
  const std::string path = dir.Path() + "/level.txt";
  // Has to be a named variable. If the result were dropped, the stream of StillOpenForWriting
  // would close at once and its file would read like a whole one.
  const std::shared_ptr<void> held = GetParam().place(dir, path);
  StageBytes bytes;
  std::string error;
  EXPECT_EQ(ReadSavedStageBytes(path, bytes, error), GetParam().expected) << error;
  // The bytes are compared for a successful read only; the other answers make no promise here
  // about what the buffer holds. The CR LF must come through unconverted.
  if (GetParam().expected == SavedRead::Read) {
    EXPECT_EQ(bytes.bytes, "1\r\n");
  }
}

// The cases come from a vector and not from a Values list, so ValuesIn passes them on one by one.
INSTANTIATE_TEST_SUITE_P(Places, SavedReadTable, ::testing::ValuesIn(kSavedReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sv
