// Whole runs of the stageview program: each starts in a scratch folder
// holding a copy of media/, draws offscreen and locks in a private runtime
// directory, and is killed by pid if a test fails part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/instance_lock.h"

extern char** environ;

namespace sv {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Polls `done` until it holds or the deadline passes.
bool PollUntil(const std::function<bool()>& done) {
  const auto giveUp = Clock::now() + kDeadline;
  while (!done()) {
    if (Clock::now() > giveUp) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One run of the program, with stderr into a file. Killed and reaped when
// it goes out of scope still running.
class ViewerRun {
 public:
  ViewerRun(const std::string& workDir, const std::string& runtimeDir, const std::string& stderrPath) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string value = *entry;
      if (value.rfind("SDL_VIDEODRIVER=", 0) != 0 && value.rfind("XDG_RUNTIME_DIR=", 0) != 0) env.push_back(value);
    }
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    std::vector<char*> envp;
    for (std::string& value : env) envp.push_back(value.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(STAGEVIEW_BINARY), nullptr};

    pid_ = fork();
    if (pid_ == 0) {
      const int errors = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int nothing = open("/dev/null", O_RDWR);
      if (errors < 0 || nothing < 0 || chdir(workDir.c_str()) != 0) _exit(126);
      dup2(nothing, STDIN_FILENO);
      dup2(nothing, STDOUT_FILENO);
      dup2(errors, STDERR_FILENO);
      execve(STAGEVIEW_BINARY, argv, envp.data());
      _exit(127);
    }
  }

  ~ViewerRun() {
    if (pid_ <= 0 || status_) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  ViewerRun(const ViewerRun&) = delete;
  ViewerRun& operator=(const ViewerRun&) = delete;

  pid_t Pid() const { return pid_; }

  bool Running() {
    Reap();
    return pid_ > 0 && !status_;
  }

  // The exit status, or nothing if it did not exit normally in time.
  std::optional<int> ExitStatus() {
    if (!PollUntil([this] { return !Running(); })) return std::nullopt;
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
  }

 private:
  void Reap() {
    int status = 0;
    if (pid_ > 0 && !status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// True when `pid` holds a flock on the file `path` (from /proc/locks, so
// looking never takes the lock itself).
bool HoldsFlock(pid_t pid, const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, owner, device;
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
  void SetUp() override {
    work_ = MakeTempDir("/tmp/sv-process-work-XXXXXX");
    runtime_ = MakeTempDir("/tmp/sv-process-run-XXXXXX");  // mkdtemp makes it 0700
    fs::copy(STAGEVIEW_MEDIA_DIR, work_ + "/media", fs::copy_options::recursive);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(work_, ignored);
    fs::remove_all(runtime_, ignored);
  }

  static std::string MakeTempDir(std::string pattern) {
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp " << pattern;
    return pattern;
  }

  std::string ErrorsPath(const char* name) const { return runtime_ + "/" + name + ".stderr"; }

  std::string work_;
  std::string runtime_;
};

TEST_F(StageviewProcess, MissingSpriteEndsWithStatus255AndOneLine) {
  fs::remove(work_ + "/media/smp2_knife.png");
  ViewerRun run(work_, runtime_, ErrorsPath("run"));
  EXPECT_EQ(run.ExitStatus(), 255);
  EXPECT_EQ(ReadAll(ErrorsPath("run")), "stageview: cannot load media/smp2_knife.png: No such file or directory\n");
}

TEST_F(StageviewProcess, SecondInstanceIsRefusedAndTheFirstRunsOn) {
  ViewerRun first(work_, runtime_, ErrorsPath("first"));
  const std::string lockFile = runtime_ + "/" + kLockFileName;
  ASSERT_TRUE(PollUntil([&] { return !first.Running() || HoldsFlock(first.Pid(), lockFile); }));
  ASSERT_TRUE(PollUntil([&] { return !first.Running() || CatchesSignal(first.Pid(), SIGTERM); }));
  ASSERT_TRUE(first.Running()) << ReadAll(ErrorsPath("first"));

  ViewerRun second(work_, runtime_, ErrorsPath("second"));
  EXPECT_EQ(second.ExitStatus(), 255);
  EXPECT_EQ(ReadAll(ErrorsPath("second")), "stageview: another stageview is already running\n");
  EXPECT_TRUE(first.Running()) << "the first must not be disturbed";

  // SDL turns SIGTERM into a quit: the window closes, status 0.
  kill(first.Pid(), SIGTERM);
  EXPECT_EQ(first.ExitStatus(), 0);
  EXPECT_EQ(ReadAll(ErrorsPath("first")), "");
}

}  // namespace
}  // namespace sv
