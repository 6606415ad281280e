// The map view frame by frame through the test backend: the scroll step,
// the reload on Z with the shared latch, and the 384 draws of one frame.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "map/map_view.h"
#include "platform/testing/recording_kit.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::ScratchDir;

std::string MapFile(int width, int rows = 12, char cell = '0') {
  std::string file;
  for (int r = 0; r < rows; ++r) file += std::string(static_cast<std::size_t>(width), cell) + "\r\n";
  return file;
}

class MapViewTest : public ::testing::Test {
 protected:
  MapViewTest() {
    kit.fileRoot = dir.Path();
    EXPECT_TRUE(LoadSprites(kit, sprites));
  }

  void WriteMap(const std::string& bytes) { dir.Write("media/mapdata.txt", bytes); }
  void Load() { LoadMapData(kit, map); }

  // Runs one frame with `pad` held; returns the images it drew, in order.
  std::vector<std::string> Frame(std::uint32_t pad) {
    kit.script.push_back({.pad = pad});
    kit.PumpMessages();
    frameStart_ = kit.calls.size();
    RunMapViewScene(kit, map, sprites, latch);
    std::vector<std::string> images;
    for (const KitCall& call : FrameCalls())
      if (call.name == "DrawSprite") images.push_back(ImageOf(call));
    return images;
  }
  // The calls of the last frame.
  std::vector<KitCall> FrameCalls() const {
    return {kit.calls.begin() + static_cast<long>(frameStart_), kit.calls.end()};
  }
  void Frames(int count, std::uint32_t pad) {
    for (int i = 0; i < count; ++i) Frame(pad);
  }
  int Reloads() const { return static_cast<int>(kit.CallsNamed("OpenTextFile").size()); }

  // The image argument of a recorded DrawSprite.
  static std::string ImageOf(const KitCall& call) {
    std::string args = call.args;
    for (int skip = 0; skip < 6; ++skip) args = args.substr(args.find(' ') + 1);
    return args.substr(0, args.find(' '));
  }
  std::string Chip(int slot) const { return std::to_string(sprites.ChipTable[static_cast<std::size_t>(slot)]); }

  ScratchDir dir;
  RecordingKit kit;
  SpriteSet sprites;
  MapState map;
  bool latch = false;

 private:
  std::size_t frameStart_ = 0;
};

TEST_F(MapViewTest, HoldingRightScrollsEveryFifthFrameAndShowsItNextFrame) {
  // Row 0 marks columns 11 and 12, so the first cell tells which is in view.
  std::string row0 = std::string(11, '0') + "12" + std::string(87, '0');
  WriteMap(row0 + "\r\n" + MapFile(100, 11));
  Load();
  for (int frame = 1; frame <= 59; ++frame) {
    Frame(kPadRight);
    EXPECT_EQ(map.ScrollColumn, frame / 5) << "after frame " << frame;
  }
  EXPECT_EQ(Frame(kPadRight).front(), Chip(1)) << "frame 60 still shows column 11";
  EXPECT_EQ(map.ScrollColumn, 12);
  EXPECT_EQ(Frame(0).front(), Chip(2)) << "frame 61 shows column 12";
}

struct ScrollCase {
  const char* name;
  int width;
  int start;
  std::vector<std::uint32_t> pads;  // one per frame, from the first map view frame
  int expected;
};

class ScrollTable : public MapViewTest, public ::testing::WithParamInterface<ScrollCase> {};

std::vector<std::uint32_t> Held(int frames, std::uint32_t pad) {
  return std::vector<std::uint32_t>(static_cast<std::size_t>(frames), pad);
}

std::vector<std::uint32_t> TapBetweenSteps() {
  std::vector<std::uint32_t> pads = {0, kPadRight, kPadRight, kPadRight, 0};
  return pads;
}

TEST_P(ScrollTable, EndsAt) {
  const ScrollCase& c = GetParam();
  WriteMap(MapFile(c.width));
  Load();
  map.ScrollColumn = c.start;
  for (std::uint32_t pad : c.pads) Frame(pad);
  EXPECT_EQ(map.ScrollColumn, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ScrollTable,
    ::testing::Values(ScrollCase{"LeftAndRightCancel", 100, 10, Held(20, kPadLeft | kPadRight), 10},
                      ScrollCase{"TapBetweenStepFramesDoesNothing", 100, 10, TapBetweenSteps(), 10},
                      ScrollCase{"LeftStopsAtZero", 100, 1, Held(20, kPadLeft), 0},
                      ScrollCase{"RightStopsAtTheMapsEnd", 100, 67, Held(20, kPadRight), 68},
                      ScrollCase{"LeftScrollsBack", 100, 10, Held(10, kPadLeft), 8},
                      ScrollCase{"MapOfExactly32NeverScrolls", 32, 0, Held(20, kPadRight), 0},
                      ScrollCase{"NarrowMapNeverScrolls", 10, 0, Held(20, kPadRight), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MapViewTest, ZHeldFromTheTitleReloadsOnlyOnANewPress) {
  WriteMap(MapFile(100));
  Load();
  latch = true;  // set by the title's press
  const int before = Reloads();
  Frames(10, kPadButton1);
  EXPECT_EQ(Reloads(), before);
  Frame(0);
  EXPECT_FALSE(latch);
  Frames(10, kPadButton1);
  EXPECT_EQ(Reloads(), before + 1) << "one reload per press, however long it is held";
  Frame(0);
  Frame(kPadButton1);
  EXPECT_EQ(Reloads(), before + 2);
}

TEST_F(MapViewTest, ReloadIsTheFramesLastWork) {
  WriteMap(MapFile(100));
  Load();
  Frame(kPadButton1);
  std::vector<std::string> names;
  for (const KitCall& call : FrameCalls()) names.push_back(call.name);
  ASSERT_EQ(names.size(), 384u + 1 + 1 + 12 + 1);
  EXPECT_EQ(names[384], "PollPad");
  EXPECT_EQ(names[385], "OpenTextFile");
  EXPECT_EQ(names.back(), "CloseFile");
}

TEST_F(MapViewTest, NarrowerReloadAtTheRightEndPullsTheViewBack) {
  WriteMap(MapFile(100));
  Load();
  map.ScrollColumn = 68;
  WriteMap(MapFile(50, 12, '1'));
  Frame(kPadButton1);
  EXPECT_EQ(map.MapWidth, 50);
  EXPECT_EQ(map.ScrollColumn, 18);
  std::vector<std::string> next = Frame(0);
  EXPECT_EQ(next.front(), Chip(1)) << "the next frame shows the new map";
  EXPECT_EQ(next.back(), Chip(1)) << "its last column is the map's last";
}

// A step frame that also reloads: the step is bounded by the map as it
// was, and the reload then pulls the column back to the new map.
struct StepAndReloadCase {
  const char* name;
  std::uint32_t arrow;
  int newWidth;
  int expected;
};

void PrintTo(const StepAndReloadCase& c, std::ostream* os) { *os << c.name; }

class StepAndReload : public MapViewTest, public ::testing::WithParamInterface<StepAndReloadCase> {};

TEST_P(StepAndReload, StepFirstThenReload) {
  const StepAndReloadCase& c = GetParam();
  WriteMap(MapFile(100));
  Load();
  map.ScrollColumn = 68;  // the right end
  Frames(kStepFrames - 1, c.arrow);
  ASSERT_EQ(map.ScrollColumn, 68);
  WriteMap(MapFile(c.newWidth));
  const int before = Reloads();
  Frame(c.arrow | kPadButton1);
  EXPECT_EQ(Reloads(), before + 1);
  EXPECT_EQ(map.MapWidth, c.newWidth);
  EXPECT_EQ(map.ScrollColumn, c.expected);
}

INSTANTIATE_TEST_SUITE_P(MapView, StepAndReload,
                         ::testing::Values(
                             // 68 - 1, then pulled back to 60 - 32 (stepping after the reload would give 27).
                             StepAndReloadCase{"LeftOntoANarrowerMap", kPadLeft, 60, 28},
                             // Held at the old end, kept by the wider map (stepping after the reload would give 69).
                             StepAndReloadCase{"RightOntoAWiderMap", kPadRight, 200, 68},
                             StepAndReloadCase{"RightOntoANarrowerMap", kPadRight, 60, 28}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MapViewTest, StepRhythmSurvivesReloads) {
  WriteMap(MapFile(100));
  Load();
  Frames(3, kPadRight);
  Frame(kPadRight | kPadButton1);  // frame 4 reloads
  EXPECT_EQ(map.ScrollColumn, 0);
  Frame(kPadRight);  // frame 5 is still a step frame
  EXPECT_EQ(map.ScrollColumn, 1);
}

TEST_F(MapViewTest, OneFrameDrawsAll384CellsInOrder) {
  // Row 0: every digit, letters, blanks, control and high bytes. Row 1 ends
  // after two cells: the LF and the next line after its zero byte must not
  // show. Row 2 is longer than row 0.
  const std::string row0 = std::string("0123456789AZ \t\x7F\xA5\xFF") + std::string(23, '1');
  const std::string row1 = "12";
  const std::string row2 = std::string(60, '3');
  std::string file = row0 + "\r\n" + row1 + "\r\n" + row2 + "\r\n";
  WriteMap(file);
  Load();
  ASSERT_EQ(map.MapWidth, 40);
  map.ScrollColumn = 8;  // the view's right end: columns 8 to 39

  Frame(0);
  std::vector<KitCall> draws = FrameCalls();
  std::erase_if(draws, [](const KitCall& call) { return call.name != "DrawSprite"; });
  ASSERT_EQ(draws.size(), 384u);

  auto expectedImage = [&](int r, int column) -> std::string {
    if (r == 0) {
      const char cell = row0[static_cast<std::size_t>(column)];
      return cell >= '1' && cell <= '3' ? Chip(cell - '0') : "0";
    }
    if (r == 1) return column < 2 ? Chip(column + 1) : "0";
    if (r == 2) return Chip(3);
    return "0";
  };
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 32; ++c) {
      const KitCall& draw = draws[static_cast<std::size_t>(r * 32 + c)];
      const std::string expected =
          std::to_string(25 * c) + " " + std::to_string(25 * r) + " 0 0 0.5 0 " + expectedImage(r, 8 + c) + " 1 0";
      ASSERT_EQ(draw.args, expected) << "cell " << r << "," << c;
    }
  }
}

TEST_F(MapViewTest, EveryByteOutsideTheDigitsDrawsNothing) {
  for (int b = 0; b < 256; ++b) {
    const ImageHandle image = ChipImageFor(sprites, static_cast<unsigned char>(b));
    if (b >= '0' && b <= '9') {
      EXPECT_EQ(image, sprites.ChipTable[static_cast<std::size_t>(b - '0')]) << b;
    } else {
      EXPECT_EQ(image, kNoImage) << b;
    }
  }
}

}  // namespace
}  // namespace sv
