// Left alone, the viewer presents nothing at all; a held key wakes it and
// scrolls one column every fifth frame, as ever; a window uncovered while
// it sleeps shows its frame again. Frames are counted as damage to the
// window, from outside.
#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr milliseconds kLeftAlone{2000};
constexpr long kScrollFrames = 60;
constexpr milliseconds kUncoverTimeout{2000};

class IdleTest : public ViewerTest {
 protected:
  // Frames presented to `window` over `span` while nobody touches anything,
  // once the viewer sleeps, having taken in what came before, the focus
  // included.
  long FramesLeftAlone(WindowId window, milliseconds span) {
    WaitUntilAsleep(window, true);
    const long before = FramesShown(window);
    FrameWatch().RunUntil(Clock::now() + span);
    return FramesShown(window) - before;
  }
};

TEST_F(IdleTest, LeftAloneItDrawsNothingAndAHeldKeyScrollsAColumnEveryFifthFrame) {
  const auto viewer = StartViewerAtTitle();
  EXPECT_EQ(FramesLeftAlone(viewer.window, kLeftAlone), 0) << "the title";
  EnterMapView(viewer.window, SampleMap());
  EXPECT_EQ(FramesLeftAlone(viewer.window, kLeftAlone), 0) << "the map view";

  const long before = FramesShown(viewer.window);
  HoldKeyForFrames("Right", kScrollFrames);
  const int columns = SettledScroll(viewer.window, SampleMap());
  const long frames = FramesShown(viewer.window) - before;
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
  HoldKeyUntil(
      "Right", [&] { return ScrollShown(viewer.window, SampleMap()).value_or(0) > 0; }, kUncoverTimeout);
  const int scroll = SettledScroll(viewer.window, SampleMap());
  const WindowId cover = X().CoverWith(X().Geometry(viewer.window));
  ASSERT_NE(ScrollShown(viewer.window, SampleMap()), scroll) << "the window is not covered";
  X().DestroyOwnWindow(cover);
  EXPECT_TRUE(ComesToShow(viewer.window, SampleMap(), scroll)) << "the uncovered window does not show its frame";
}

}  // namespace
}  // namespace e2e
