// Whole runs of the stageview program: each starts in a scratch folder
// holding a copy of media/, draws offscreen and locks in a private runtime
// directory, and is ended by pid if a test fails part-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/instance_lock.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"
#include "tests/support/viewer_scratch.h"

namespace sv {
namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

// True when `pid` holds a flock on the file `path` (from /proc/locks, so
// looking never takes the lock itself).
bool HoldsFlock(pid_t pid, const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number;
    std::string kind;
    std::string mode;
    std::string access;
    std::string owner;
    std::string device;
    fields >> number >> kind >> mode >> access >> owner >> device;
    const std::string inode = ":" + std::to_string(info.st_ino);
    const bool sameFile = device.size() > inode.size() && device.ends_with(inode);
    if (kind == "FLOCK" && owner == std::to_string(pid) && sameFile) return true;
  }
  return false;
}

// True once `pid` has a handler for `signal` (SDL installs its quit
// handler while starting up).
bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

class StageviewProcess : public ::testing::Test {
 protected:
  // A run of the program in the scratch folder, its stderr into `name`.
  std::unique_ptr<e2e::ChildProcess> Start(const char* name) const {
    e2e::LaunchOptions options = scratch_.Launch({STAGEVIEW_BINARY});
    options.stderrPath = ErrorsPath(name);
    return std::make_unique<e2e::ChildProcess>(options);
  }
  std::string ErrorsPath(const char* name) const { return scratch_.StderrPath() + "." + name; }

  testing::ViewerScratch scratch_;
};

TEST_F(StageviewProcess, SecondInstanceIsRefusedAndTheFirstRunsOn) {
  auto first = Start("first");
  const std::string lockFile = scratch_.RuntimeDir() + "/" + kLockFileName;
  ASSERT_TRUE(e2e::PollUntil([&] { return !first->Running() || HoldsFlock(first->Pid(), lockFile); }, kDeadline));
  ASSERT_TRUE(e2e::PollUntil([&] { return !first->Running() || CatchesSignal(first->Pid(), SIGTERM); }, kDeadline));
  ASSERT_TRUE(first->Running()) << e2e::ReadWholeFile(ErrorsPath("first"));

  auto second = Start("second");
  EXPECT_EQ(second->WaitForExit(kDeadline), 255);
  EXPECT_EQ(e2e::ReadWholeFile(ErrorsPath("second")), "stageview: another stageview is already running\n");
  EXPECT_TRUE(first->Running()) << "the first must not be disturbed";
  EXPECT_TRUE(HoldsFlock(first->Pid(), lockFile)) << "the first keeps its lock";

  // SDL turns SIGTERM into a quit: the window closes, status 0.
  kill(first->Pid(), SIGTERM);
  EXPECT_EQ(first->WaitForExit(kDeadline), 0);
  EXPECT_EQ(e2e::ReadWholeFile(ErrorsPath("first")), "");
}

}  // namespace
}  // namespace sv
