// One run of the stageview program under valgrind's memcheck, driven in a
// real window as a person would: the title, Z into the map view, scroll
// steps to the right, a reload of an edited, narrower map, then Escape and a
// key to end it. Any memory error or definite leak makes valgrind end with
// status 99.
#include <unistd.h>

#include <string>

#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr int kValgrindErrorStatus = 99;
// valgrind runs the program some twenty times slower: every wait on the
// viewer is stretched this much.
constexpr int kSlowdown = 4;
constexpr milliseconds kStepTimeout{20000};
// Leak checking at the end takes a few seconds of its own.
constexpr milliseconds kExitTimeout{60000};
constexpr int kScrollSteps = 4;

bool ValgrindInstalled() { return !std::string(VALGRIND_BINARY).empty() && access(VALGRIND_BINARY, X_OK) == 0; }

class ValgrindRun : public ViewerTest {};

TEST_F(ValgrindRun, TitleMapViewScrollReloadAndEscapeWithoutMemoryErrorsOrDefiniteLeaks) {
  if (!ValgrindInstalled()) GTEST_SKIP() << "valgrind is not installed";
  const std::string log = Scratch() / "memcheck.log";
  // With no session bus named, libdbus would start one for the X display,
  // and keeps the buffer it read the answer into: a definite leak of its
  // own, not the viewer's.
  LaunchUnder({VALGRIND_BINARY, "--error-exitcode=" + std::to_string(kValgrindErrorStatus), "--leak-check=full",
               "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite", "--log-file=" + log},
              {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}}, kSlowdown);

  const auto viewer = StartViewerAtTitle();
  EnterMapView(viewer.window, SampleMap());
  ASSERT_TRUE(HoldKeyUntil(
      "Right", [&] { return ScrollShown(viewer.window, SampleMap()).value_or(0) >= kScrollSteps; }, kStepTimeout))
      << "the view did not scroll";
  ASSERT_GT(SettledScroll(viewer.window, SampleMap()), 0);

  const StageMap narrower = MakeStage(5, 34);
  WriteStageMap(MediaDir() + "/mapdata.txt", narrower);
  ASSERT_TRUE(HoldKeyUntil(
      "z", [&] { return Art().Mismatches(Screenshot(viewer.window), narrower, narrower.MaxScroll()).empty(); },
      kStepTimeout))
      << "the edited map did not show";

  Tap("Escape");
  EXPECT_TRUE(HoldKeyUntil(
      "x", [&] { return !viewer.process->Running(); }, kExitTimeout))
      << "the Escape wait did not end";
  EXPECT_EQ(viewer.process->WaitForExit(milliseconds{0}), 0) << ReadWholeFile(log);
  EXPECT_EQ(StderrOf(*viewer.process), "");
}

}  // namespace
}  // namespace e2e
