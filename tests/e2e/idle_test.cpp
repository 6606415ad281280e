// Left alone, the viewer presents nothing at all; a held key wakes it and
// scrolls one column every fifth frame, as ever; a window uncovered while
// it sleeps shows its frame again. Frames are counted as damage to the
// window, from outside.
#include "tests/e2e/viewer_fixture.h"
#include "tests/e2e/window_damage.h"

namespace e2e {
namespace {

constexpr milliseconds kLeftAlone{2000};
// For the frames of a press, a release or a focus change to be over.
constexpr milliseconds kQuieten{300};
constexpr milliseconds kScrollHold{1000};
constexpr milliseconds kUncoverTimeout{2000};

class IdleTest : public ViewerTest {
 protected:
  // Frames presented to `window` over `span` while nobody touches anything.
  long FramesLeftAlone(WindowId window, milliseconds span) {
    std::this_thread::sleep_for(kQuieten);
    WindowDamage damage(X().DisplayName());
    damage.WatchWindow(window);
    damage.RunUntil(Clock::now() + span);
    return damage.Frames();
  }
};

TEST_F(IdleTest, LeftAloneItDrawsNothingAndAHeldKeyScrollsAColumnEveryFifthFrame) {
  const auto viewer = StartViewerAtTitle();
  EXPECT_EQ(FramesLeftAlone(viewer.window, kLeftAlone), 0) << "the title";
  EnterMapView(viewer.window, SampleMap());
  EXPECT_EQ(FramesLeftAlone(viewer.window, kLeftAlone), 0) << "the map view";

  WindowDamage damage(X().DisplayName());
  damage.WatchWindow(viewer.window);
  HoldKeyFor("Right", kScrollHold);
  damage.RunUntil(Clock::now() + kQuieten);
  const long frames = damage.Frames();
  const int columns = SettledScroll(viewer.window, SampleMap());
  std::cout << columns << " columns in " << frames << " frames\n";
  ASSERT_GT(columns, 0);
  // Frames with the key held: one column every fifth, wherever the step
  // rhythm stood; then the frame that shows the last step and the one that
  // sees the release.
  EXPECT_GE(frames, 5 * columns - 4);
  EXPECT_LE(frames, 5 * columns + 4 + 2);
  EXPECT_EQ(FramesLeftAlone(viewer.window, kLeftAlone), 0) << "after the release";
}

TEST_F(IdleTest, AWindowUncoveredWhileItSleepsShowsItsFrameAgain) {
  const auto viewer = StartViewerAtTitle();
  EnterMapView(viewer.window, SampleMap());
  HoldKeyUntil("Right", [&] { return ScrollShown(viewer.window, SampleMap()).value_or(0) > 0; }, kUncoverTimeout);
  const int scroll = SettledScroll(viewer.window, SampleMap());
  const WindowId cover = X().CoverWith(X().Geometry(viewer.window));
  ASSERT_NE(ScrollShown(viewer.window, SampleMap()), scroll) << "the window is not covered";
  X().DestroyOwnWindow(cover);
  EXPECT_TRUE(PollUntil([&] { return ScrollShown(viewer.window, SampleMap()) == scroll; }, kUncoverTimeout))
      << "the uncovered window does not show its frame";
}

}  // namespace
}  // namespace e2e
