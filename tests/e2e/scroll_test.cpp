// Held cursor keys, and keypad 4 and 6, scroll the stage by whole columns,
// about twelve a second, and stop at both ends.
#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr milliseconds kEndCheck{600};
constexpr milliseconds kRateHold{2000};
// Twelve a second is the rate at 60 frames; a loaded machine may drop
// frames, and no viewer scrolls at a fifth or five times that by chance.
constexpr double kSlowestRate = 6.0;
constexpr double kFastestRate = 18.0;

struct ScrollKeys {
  const char* name;
  const char* right;
  const char* left;
};

class ScrollTest : public ViewerTest, public ::testing::WithParamInterface<ScrollKeys> {
 protected:
  // Time to cross the whole stage at the slowest rate, and some.
  milliseconds CrossingTime() const {
    return milliseconds{static_cast<long>(1000 * SampleMap().MaxScroll() / kSlowestRate) + 2000};
  }

  // Whether the view leaves column `scroll` while `key` is held for a while.
  bool MovesFrom(WindowId window, int scroll, const std::string& key) {
    KeyDown(key);
    const bool moved = PollUntil([&] { return ScrollShown(window, SampleMap()) != scroll; }, kEndCheck);
    KeyUp(key);
    return moved;
  }
};

TEST_P(ScrollTest, HeldKeysScrollByWholeColumnsAboutTwelveASecondAndStopAtBothEnds) {
  const StageMap& map = SampleMap();
  ASSERT_GT(map.MaxScroll(), 2 * kFastestRate) << "the sample stage is too narrow to time the scroll";
  const auto viewer = StartViewerAtTitle();
  EnterMapView(viewer.window, map);

  EXPECT_FALSE(MovesFrom(viewer.window, 0, GetParam().left)) << "scrolled left past column 0";

  KeyDown(GetParam().right);
  const auto start = Clock::now();
  int unmatchedShots = 0;
  while (Clock::now() - start < kRateHold) unmatchedShots += ScrollShown(viewer.window, map) ? 0 : 1;
  const double heldSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  KeyUp(GetParam().right);
  const int moved = SettledScroll(viewer.window, map);
  const double rate = moved / heldSeconds;
  RecordProperty("columns_per_second", std::to_string(rate));
  std::cout << GetParam().name << ": " << moved << " columns in " << heldSeconds << " s\n";
  EXPECT_EQ(unmatchedShots, 0) << "the view showed something other than the stage at a whole column";
  EXPECT_GE(rate, kSlowestRate);
  EXPECT_LE(rate, kFastestRate);

  EXPECT_TRUE(HoldKeyUntil(
      GetParam().right, [&] { return ScrollShown(viewer.window, map) == map.MaxScroll(); }, CrossingTime()))
      << "did not reach the right end";
  EXPECT_FALSE(MovesFrom(viewer.window, map.MaxScroll(), GetParam().right)) << "scrolled past the right end";

  EXPECT_TRUE(HoldKeyUntil(GetParam().left, [&] { return ScrollShown(viewer.window, map) == 0; }, CrossingTime()))
      << "did not come back to column 0";
  EXPECT_EQ(SettledScroll(viewer.window, map), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, ScrollTest,
                         ::testing::Values(ScrollKeys{"Arrows", "Right", "Left"},
                                           ScrollKeys{"Keypad", "KP_Right", "KP_Left"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
