// A goto through the test backend: the place on the command line, the
// scroll each place gives within the viewer's bounds, and the mark over the
// frame loop: outlined for sixty frames, then one frame without it, then
// the loop sleeps again.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "platform/lock_directory.h"
#include "platform/testing/recording_kit.h"
#include "platform/view_socket.h"
#include "tests/support/map_text.h"
#include "tests/support/test_files.h"
#include "tools/stage_window/goto_command.h"
#include "tools/stage_window/stage_goto.h"
#include "tools/stagetool/command_line.h"

namespace sv {
namespace {

using testing::Lines;
using testing::ScratchDir;

// -------------------------------------------------------- the command line

ViewOptions viewed;
int RecordView(const ViewOptions& options, std::ostream&) {
  viewed = options;
  return 0;
}

struct PlaceCase {
  const char* name;
  std::vector<std::string> args;
  int line;
  int column;
  bool watch;
};

class GotoPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(GotoPlaceTest, ReachesTheViewAsGiven) {
  const PlaceCase& c = GetParam();
  viewed = {};
  std::ostringstream out;
  std::ostringstream errors;
  ASSERT_EQ(RunStageTool(c.args, out, errors, RecordView), 0) << errors.str();
  ASSERT_TRUE(viewed.goTo.has_value());
  EXPECT_EQ(viewed.goTo->line, c.line);
  EXPECT_EQ(viewed.goTo->column, c.column);
  EXPECT_EQ(viewed.watch, c.watch);
  EXPECT_EQ(viewed.mapPath, "stage.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Places, GotoPlaceTest,
    ::testing::Values(PlaceCase{"LineOnly", {"view", "--goto", "7", "stage.txt"}, 7, 1, false},
                      PlaceCase{"LineAndColumn", {"view", "--goto=7:140", "stage.txt"}, 7, 140, false},
                      PlaceCase{"Watching", {"view", "--watch", "--goto", "12:255", "--", "stage.txt"}, 12, 255, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ----------------------------------------------------------- the scroll

MapState MapOfWidth(int width) {
  MapState map;
  map.MapWidth = width;
  return map;
}

struct PlanCase {
  const char* name;
  int mapWidth;
  int column;  // of the cell asked for
  int scroll;  // expected
  int marked;  // the column marked
  bool noted;  // whether a note says the mark stands for another cell
};

class PlanGotoTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanGotoTest, BringsTheCellToTheMiddleWithinTheBounds) {
  const PlanCase& c = GetParam();
  const GotoPlan plan = PlanGoto(MapOfWidth(c.mapWidth), {4, c.column, {}});
  EXPECT_EQ(plan.scrollColumn, c.scroll);
  EXPECT_EQ(plan.row, 4);
  EXPECT_EQ(plan.column, c.marked);
  EXPECT_EQ(!plan.note.empty(), c.noted) << plan.note;
  EXPECT_GE(plan.column, plan.scrollColumn);
  EXPECT_LT(plan.column, plan.scrollColumn + kViewColumns) << "the marked cell is out of view";
}

INSTANTIATE_TEST_SUITE_P(
    Cells, PlanGotoTest,
    ::testing::Values(PlanCase{"Middle", 200, 120, 104, 120, false}, PlanCase{"LeftEdge", 200, 5, 0, 5, false},
                      PlanCase{"JustPastTheLeftHalf", 200, 16, 0, 16, false},
                      PlanCase{"FirstThatScrolls", 200, 17, 1, 17, false},
                      PlanCase{"RightEnd", 200, 199, 168, 199, false}, PlanCase{"NarrowMap", 20, 10, 0, 10, false},
                      PlanCase{"PastANarrowMapInTheView", 20, 30, 0, 30, false},
                      PlanCase{"PastTheView", 20, 40, 0, 31, true}, PlanCase{"PastRowZero", 200, 230, 168, 199, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ the frame loop

constexpr int kWidth = 200;

struct Goto {
  int frame;  // the frame it comes before, from 0
  FilePosition position;
};

struct Frame {
  int scroll = 0;
  std::vector<std::string> outlines;  // FillBox calls that draw no fill
};

struct MarkCase {
  const char* name;
  std::vector<Goto> gotos;
  // Frames presented, in runs: each run's frame count, scroll and outline.
  struct Run {
    int frames;
    int scroll;
    std::vector<std::string> outlines;
  };
  std::vector<Run> runs;
};

// The two boxes of the outline of the cell at screen column x, row y.
std::vector<std::string> OutlineAt(int column, int row) {
  const int x = column * 25;
  const int y = row * 25;
  auto box = [](int x1, int y1, int x2, int y2) {
    return std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2) + " " + std::to_string(y2) +
           " ffff0000 0";
  };
  return {box(x, y, x + 25, y + 25), box(x + 1, y + 1, x + 24, y + 24)};
}

class CellMarkFramesTest : public ::testing::TestWithParam<MarkCase> {
 protected:
  CellMarkFramesTest() {
    kit.fileRoot = dir.Path();
    std::vector<std::string> rows(12, std::string(kWidth, '1'));
    dir.Write("media/mapdata.txt", Lines(rows));
    kit.sleeps = true;
    // Nothing held for a long while, then the window closes.
    kit.script = {{.ticks = 1000}};
  }

  // Runs the viewer from the map view with the gotos coming before the
  // frames given; what each presented frame showed.
  std::vector<Frame> Run(const std::vector<Goto>& gotos) {
    StageFile shown;
    std::string error;
    EXPECT_TRUE(ReadStageFile(dir.Path() + "/media/mapdata.txt", shown, error)) << error;
    CellMark mark;
    int frame = 0;
    std::vector<Frame> frames;
    std::size_t seen = 0;
    ViewerOptions options;
    options.startInMapView = true;
    options.beforeEachFrame = [&](Kit&, ViewerState& s) {
      for (const Goto& g : gotos) {
        if (g.frame == frame) GoToPosition(shown, g.position, s.map, mark);
      }
      ++frame;
    };
    options.drawOver = [&](Kit& k, ViewerState& s) { return mark.Draw(k, s.map); };
    kit.onPresent = [&](std::int64_t) {
      Frame shown{state.map.ScrollColumn, {}};
      for (; seen < kit.calls.size(); ++seen) {
        const KitCall& call = kit.calls[seen];
        if (call.name == "FillBox" && call.args.ends_with(" 0")) shown.outlines.push_back(call.args);
      }
      frames.push_back(shown);
    };
    std::ostringstream errors;
    EXPECT_EQ(RunViewer(kit, state, errors, options), 0);
    return frames;
  }

  ScratchDir dir;
  RecordingKit kit;
  ViewerState state;
};

TEST_P(CellMarkFramesTest, OutlinesTheCellForSixtyFramesThenSleeps) {
  const MarkCase& c = GetParam();
  const std::vector<Frame> frames = Run(c.gotos);
  std::size_t at = 0;
  for (const MarkCase::Run& run : c.runs) {
    for (int i = 0; i < run.frames; ++i, ++at) {
      ASSERT_LT(at, frames.size()) << "too few frames";
      EXPECT_EQ(frames[at].scroll, run.scroll) << "frame " << at;
      EXPECT_EQ(frames[at].outlines, run.outlines) << "frame " << at;
    }
  }
  EXPECT_EQ(frames.size(), at) << "frames went on after the mark had gone";
  // Once the mark has gone the loop sleeps through the rest of the script.
  ASSERT_FALSE(kit.CallsNamed("WaitForInput").empty());
  EXPECT_EQ(kit.CallNames().back(), "End");
}

INSTANTIATE_TEST_SUITE_P(Gotos, CellMarkFramesTest,
                         ::testing::Values(
                             // Line 5, column 121 is row 4's column 120, brought to the middle.
                             MarkCase{"OneGoto", {{0, {5, 121}}}, {{60, 104, OutlineAt(16, 4)}, {1, 104, {}}}},
                             MarkCase{"NearTheLeftEdge", {{0, {3, 6}}}, {{60, 0, OutlineAt(5, 2)}, {1, 0, {}}}},
                             MarkCase{"AtTheRightEnd", {{0, {1, 200}}}, {{60, 168, OutlineAt(31, 0)}, {1, 168, {}}}},
                             // A place past its line's end marks the line's last cell.
                             MarkCase{"PastTheLineEnd", {{0, {12, 999}}}, {{60, 168, OutlineAt(31, 11)}, {1, 168, {}}}},
                             // A second goto while the first is marked starts the mark anew.
                             MarkCase{"ASecondGotoStartsAnew",
                                      {{0, {5, 121}}, {30, {2, 181}}},
                                      {{30, 104, OutlineAt(16, 4)}, {60, 164, OutlineAt(16, 1)}, {1, 164, {}}}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NoteCase {
  const char* name;
  FilePosition position;
  int row;
  int column;
  const char* note;
};

class CellAtPositionTest : public ::testing::TestWithParam<NoteCase> {};

// Twelve rows of 40 and a thirteenth line, never read.
TEST_P(CellAtPositionTest, APlaceNoCellShowsMarksTheNearestAndSaysWhy) {
  const NoteCase& c = GetParam();
  std::vector<std::string> lines(13, std::string(40, '1'));
  StageBytes bytes;
  bytes.bytes = Lines(lines);
  bytes.fileSize = static_cast<long long>(bytes.bytes.size());
  const StageFile stage = MakeStageFile(std::move(bytes));
  const CellAt cell = CellAtPosition(stage, c.position);
  EXPECT_EQ(cell.row, c.row);
  EXPECT_EQ(cell.column, c.column);
  EXPECT_EQ(cell.note, c.note);
}

INSTANTIATE_TEST_SUITE_P(
    Places, CellAtPositionTest,
    ::testing::Values(
        NoteCase{"OwnCell", {3, 7}, 2, 6, ""},
        NoteCase{"PastTheLine", {3, 50}, 2, 39, "line 3 has 40 characters: marked the nearest cell, row 2, column 39"},
        NoteCase{"TheLineEnd",
                 {3, 41},
                 2,
                 39,
                 "line 3, column 41 is no cell's (the end of row 2): marked the nearest cell, row 2, column 39"},
        NoteCase{"NeverRead",
                 {13, 1},
                 11,
                 39,
                 "line 13 is never read: only twelve rows are: marked the nearest cell, row 11, column 39"},
        NoteCase{"PastTheFile",
                 {20, 1},
                 11,
                 39,
                 "the file has 14 lines, not 20: marked the nearest cell, row 11, column 39"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ a view that is busy

// A view socket whose backlog is full, as a view swamped with connections
// has: the goto says so, with status 2, and starts no view beside it.
TEST(GotoToABusyView, SaysItIsBusyAndStartsNoOther) {
  ScratchDir runtime;
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const std::string previous = before != nullptr ? before : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  std::string error;
  if (UserLockDirectory(error) != runtime.Path()) {
    ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
    GTEST_SKIP() << "this user's runtime folder is " << UserLockDirectory(error) << ", shared with its own views";
  }
  const std::string socketPath = runtime.Path() + "/" + ViewSocketName(1);
  const int view = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(view, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(view, 0), 0);
  std::vector<int> backlog;
  for (int fd = 0; backlog.size() < 100;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      break;
    }
    backlog.push_back(fd);
  }
  runtime.Write("level.txt", Lines({"12"}));
  ViewOptions options;
  options.mapPath = runtime.Path() + "/level.txt";
  options.goTo = FilePosition{1, 2};
  std::ostringstream errors;
  const int status = GoToInRunningViews(options, errors);
  ::setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  for (const int fd : backlog) ::close(fd);
  ::close(view);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(errors.str(), "stagetool: the view in process 1 is busy: try the goto again\n");
}

}  // namespace
}  // namespace sv
