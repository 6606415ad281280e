// Held cursor keys, and keypad 4 and 6, scroll the stage by whole columns,
// one column every fifth frame, and stop at both ends. Frames are counted as
// damage to the window, so a loaded machine that drops frames changes
// nothing the test sees.
#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr int kStepFrames = 5;
// Two dozen steps: scrolling every fourth or sixth frame is five steps off.
constexpr long kRateFrames = 24 * kStepFrames;
// Where the rhythm of steps stood at the press moves the count by less than
// one step; a step more of slack for the frames around press and release.
constexpr long kRateSlackFrames = 2 * kStepFrames;
// Two step frames: a view that moves has moved by then.
constexpr long kEndCheckFrames = 2 * kStepFrames + 1;
constexpr milliseconds kCrossingTimeout{60000};

struct ScrollKeys {
  const char* name;
  const char* right;
  const char* left;
};

class ScrollTest : public ViewerTest, public ::testing::WithParamInterface<ScrollKeys> {
 protected:
  // Whether the view leaves column `scroll` while `key` is held for two
  // step frames.
  bool MovesFrom(WindowId window, int scroll, const std::string& key) {
    HoldKeyForFrames(key, kEndCheckFrames);
    return SettledScroll(window, SampleMap()) != scroll;
  }
};

TEST_P(ScrollTest, HeldKeysScrollOneWholeColumnEveryFifthFrameAndStopAtBothEnds) {
  const StageMap& map = SampleMap();
  ASSERT_GT(map.MaxScroll(), 2 * kRateFrames / kStepFrames) << "the sample stage is too narrow to count the steps";
  const auto viewer = StartViewerAtTitle();
  EnterMapView(viewer.window, map);

  EXPECT_FALSE(MovesFrom(viewer.window, 0, GetParam().left)) << "scrolled left past column 0";

  KeyDown(GetParam().right);
  const auto start = Clock::now();
  const long firstFrame = FramesShown(viewer.window);
  long framesLookedAt = firstFrame;
  int unmatchedShots = 0;
  ASSERT_TRUE(FrameWatch().RunUntil(start + kCrossingTimeout,
                                    [&] {
                                      const long frames = FrameWatch().Frames();
                                      if (frames == framesLookedAt) return false;
                                      framesLookedAt = frames;
                                      unmatchedShots += ScrollShown(viewer.window, map) ? 0 : 1;
                                      return frames - firstFrame >= kRateFrames;
                                    }))
      << "the window did not present " << kRateFrames << " frames";
  KeyUp(GetParam().right);
  const long heldFrames = FramesShown(viewer.window) - firstFrame;
  const double heldSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  const int moved = SettledScroll(viewer.window, map);
  RecordProperty("frames_per_column", std::to_string(static_cast<double>(heldFrames) / moved));
  std::cout << GetParam().name << ": " << moved << " columns in " << heldFrames << " frames, " << heldSeconds << " s\n";
  EXPECT_EQ(unmatchedShots, 0) << "the view showed something other than the stage at a whole column";
  EXPECT_NEAR(kStepFrames * moved, heldFrames, kRateSlackFrames) << moved << " columns in " << heldFrames << " frames";

  EXPECT_TRUE(HoldKeyUntil(
      GetParam().right, [&] { return ScrollShown(viewer.window, map) == map.MaxScroll(); }, kCrossingTimeout))
      << "did not reach the right end";
  EXPECT_FALSE(MovesFrom(viewer.window, map.MaxScroll(), GetParam().right)) << "scrolled past the right end";

  EXPECT_TRUE(HoldKeyUntil(
      GetParam().left, [&] { return ScrollShown(viewer.window, map) == 0; }, kCrossingTimeout))
      << "did not come back to column 0";
  EXPECT_EQ(SettledScroll(viewer.window, map), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ScrollTest,
                         ::testing::Values(ScrollKeys{"Arrows", "Right", "Left"},
                                           ScrollKeys{"Keypad", "KP_Right", "KP_Left"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
