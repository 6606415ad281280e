// One headless run of the stageview program under valgrind's memcheck:
// start-up with all six sprites, title frames, and a quit by SIGTERM (which
// SDL turns into a window close, so the program ends with status 0). Any
// memory error or definite leak makes valgrind end with status 99.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/child_process.h"
#include "viewer_scratch.h"

namespace sv {
namespace {

// Generous: valgrind runs the program some twenty times slower.
constexpr e2e::milliseconds kStartDeadline{120000};
constexpr e2e::milliseconds kExitDeadline{120000};
constexpr std::chrono::seconds kFramesToRun{2};
constexpr int kValgrindErrorStatus = 99;

// Watches for `path` being closed after a read: the last sprite file is,
// once the program has loaded it.
class CloseWatch {
 public:
  explicit CloseWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_CLOSE_NOWRITE);
  }
  ~CloseWatch() {
    if (fd_ >= 0) close(fd_);
  }
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;

  bool Valid() const { return fd_ >= 0; }
  bool Closed() {
    alignas(inotify_event) char events[4096];
    return read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

TEST(ValgrindRun, StartsDrawsAndQuitsWithoutMemoryErrorsOrDefiniteLeaks) {
  testing::ViewerScratch scratch;
  const std::string log = scratch.WorkDir() + "/memcheck.log";
  CloseWatch lastSprite(scratch.MediaFile("smp2_bullet.png"));
  ASSERT_TRUE(lastSprite.Valid());

  e2e::ChildProcess viewer(scratch.Launch({VALGRIND_BINARY, "--error-exitcode=" + std::to_string(kValgrindErrorStatus),
                                         "--leak-check=full", "--errors-for-leak-kinds=definite",
                                         "--show-leak-kinds=definite", "--log-file=" + log, STAGEVIEW_BINARY}));
  const auto giveUp = e2e::Clock::now() + kStartDeadline;
  while (!lastSprite.Closed() && viewer.Running() && e2e::Clock::now() < giveUp) {
    std::this_thread::sleep_for(e2e::milliseconds{20});
  }
  ASSERT_TRUE(viewer.Running()) << "ended before its sprites had loaded:\n" << e2e::ReadWholeFile(log);
  std::this_thread::sleep_for(kFramesToRun);
  ASSERT_TRUE(viewer.Running()) << e2e::ReadWholeFile(log);
  kill(viewer.Pid(), SIGTERM);

  EXPECT_EQ(viewer.WaitForExit(kExitDeadline), 0) << e2e::ReadWholeFile(log);
  EXPECT_EQ(e2e::ReadWholeFile(scratch.StderrPath()), "");
}

}  // namespace
}  // namespace sv
