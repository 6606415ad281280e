// The two ways out: Escape, which leaves the last frame up until the next
// key press, and the window's close, which ends the viewer at once.
#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

// Long enough for a running frame loop to draw dozens of frames.
constexpr milliseconds kStillCheck{1000};
constexpr milliseconds kExitTimeout{3000};

TEST_F(ViewerTest, AfterEscapeTheLastFrameStaysUntilANewKeyPressEndsWithStatusZero) {
  const auto viewer = StartViewerAtTitle();
  EnterMapView(viewer.window, SampleMap());
  ASSERT_TRUE(HoldKeyUntil(
      "Right", [&] { return ScrollShown(viewer.window, SampleMap()).value_or(0) >= 2; }, kExitTimeout));
  const int scroll = SettledScroll(viewer.window, SampleMap());
  // Any frame at all, or the viewer ending, is a change.
  const auto changes = [&] {
    const long before = FramesShown(viewer.window);
    FrameWatch().RunUntil(Clock::now() + kStillCheck, [&] { return !viewer.process->Running(); });
    return FramesShown(viewer.window) != before || !viewer.process->Running() ||
           ScrollShown(viewer.window, SampleMap()) != scroll;
  };

  KeyDown("Escape");
  KeyDown("Right");
  EXPECT_FALSE(changes()) << "the viewer ended or drew a frame while keys were held";
  KeyUp("Right");
  KeyUp("Escape");
  EXPECT_FALSE(changes()) << "the viewer ended or drew a frame once the keys were released";
  Tap("Caps_Lock");
  EXPECT_FALSE(changes()) << "Caps Lock ended the wait";

  Tap("x");
  EXPECT_EQ(viewer.process->WaitForExit(kExitTimeout), 0);
}

enum class Moment { Title, MapView, WaitingAfterEscape };

class CloseTest : public ViewerTest, public ::testing::WithParamInterface<Moment> {};

TEST_P(CloseTest, ClosingTheWindowEndsTheViewerAtOnceWithStatusZero) {
  const auto viewer = StartViewerAtTitle();
  if (GetParam() != Moment::Title) EnterMapView(viewer.window, SampleMap());
  if (GetParam() == Moment::WaitingAfterEscape) Tap("Escape");

  X().SendDeleteWindow(viewer.window);

  EXPECT_EQ(viewer.process->WaitForExit(kExitTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Moments, CloseTest,
                         ::testing::Values(Moment::Title, Moment::MapView, Moment::WaitingAfterEscape),
                         [](const auto& info) {
                           switch (info.param) {
                             case Moment::Title:
                               return std::string("InTitle");
                             case Moment::MapView:
                               return std::string("InMapView");
                             case Moment::WaitingAfterEscape:
                               return std::string("WaitingAfterEscape");
                           }
                           return std::string();
                         });

}  // namespace
}  // namespace e2e
