// Whole runs of the stageview program and of stagetool's view: each starts
// in a scratch folder holding a copy of media/, draws offscreen (unless the
// test takes the display away) and locks in a private runtime directory, and
// is ended by pid if a test fails part-way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/lock_directory.h"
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

// With no display named and no video driver asked for, SDL would fall back
// to drawing offscreen, unseen: both windows refuse at once, and stageview
// takes no lock that would keep a later start with a display out.
struct NoDisplayCase {
  const char* name;
  std::vector<std::string> argv;
  const char* error;
};

class NoDisplay : public StageviewProcess, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(NoDisplay, FailsAtStartWithOneLine) {
  const NoDisplayCase& c = GetParam();
  e2e::LaunchOptions options = scratch_.Launch(c.argv);
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) options.env[name] = "";
  e2e::ChildProcess child(options);
  EXPECT_EQ(child.WaitForExit(kDeadline), 255) << "it runs on with no window to show";
  EXPECT_EQ(e2e::ReadWholeFile(scratch_.StderrPath()), c.error);
  EXPECT_FALSE(std::filesystem::exists(scratch_.RuntimeDir() + "/" + kLockFileName));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NoDisplay,
    ::testing::Values(NoDisplayCase{"Stageview",
                                    {STAGEVIEW_BINARY},
                                    "stageview: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
                      NoDisplayCase{"StagetoolView",
                                    {STAGEVIEW_STAGETOOL, "view"},
                                    "stagetool: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A backslash in FILE is part of the name: with only media/mapdata.txt
// there, view cannot open media\mapdata.txt, and says so.
TEST_F(StageviewProcess, ViewTakesABackslashInFileAsPartOfTheName) {
  e2e::ChildProcess child(scratch_.Launch({STAGEVIEW_STAGETOOL, "view", "media\\mapdata.txt"}));
  const std::string expected = "stagetool: cannot open media\\mapdata.txt: No such file or directory\n";
  EXPECT_TRUE(e2e::PollUntil([&] { return !child.Running() || e2e::ReadWholeFile(scratch_.StderrPath()) == expected; },
                             kDeadline));
  EXPECT_EQ(e2e::ReadWholeFile(scratch_.StderrPath()), expected);
  EXPECT_TRUE(child.Running()) << "a file that cannot be read is shown as empty";
}

}  // namespace
}  // namespace sv
