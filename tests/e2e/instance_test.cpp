// One viewer per user: a second one ends at once and leaves the first alone.
#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr milliseconds kExitTimeout{5000};

TEST_F(ViewerTest, ASecondViewerEndsWithStatus255AndTheFirstKeepsRunning) {
  const auto first = StartViewerAtTitle();

  ChildProcess& second = LaunchViewer();
  EXPECT_EQ(second.WaitForExit(kExitTimeout), 255);
  EXPECT_TRUE(IsOneErrorLine(StderrOf(second), "already running"));

  ASSERT_TRUE(first.process->Running());
  X().Focus(first.window);
  EnterMapView(first.window, SampleMap());
}

}  // namespace
}  // namespace e2e
