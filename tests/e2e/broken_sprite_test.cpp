// A sprite file that cannot be used, in a real window: the window opens,
// then the viewer ends with status 255 and one line on stderr naming the
// file. Every reason is tabled through the program with no display
// (tests/robustness) and in the kit (tests/unit).
#include <filesystem>

#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

// A viewer that waited for a key instead of ending would run into this.
constexpr milliseconds kExitTimeout{5000};

// The bullet is the last sprite read: every other one has been loaded into
// the window's renderer when the load fails.
TEST_F(ViewerTest, MissingLastSpriteEndsWithStatus255AfterTheWindowOpened) {
  std::filesystem::remove(MediaDir() + "/smp2_bullet.png");

  X().CountMaps();
  const auto start = Clock::now();
  ChildProcess& viewer = LaunchViewer();
  const auto status = viewer.WaitForExit(kExitTimeout);
  std::cout << "ended after " << std::chrono::duration_cast<milliseconds>(Clock::now() - start).count() << " ms\n";

  EXPECT_EQ(status, 255);
  EXPECT_TRUE(IsOneErrorLine(StderrOf(viewer), "media/smp2_bullet.png"));
  // X takes a dead client's window away by itself: what is left to see is
  // that the window had opened before the sprites were read.
  EXPECT_EQ(X().MapsCounted(), 1) << "the window did not open";
}

}  // namespace
}  // namespace e2e
