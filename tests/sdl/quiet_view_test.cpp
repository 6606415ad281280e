// stagetool view's window over the SDL kit with no display, run in this
// process, and what wakes its frame loop: other files written beside the
// watched one, by this user or another, and a flood of silent connections
// on its socket, show no frame and end no wait for input; a save of the
// file still does, and a goto amid the flood still lands or is told busy.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/lock_directory.h"
#include "platform/sdl/sdl_kit.h"
#include "platform/view_socket.h"
#include "tests/support/child_process.h"
#include "tests/support/map_text.h"
#include "tests/support/poll_until.h"
#include "tests/support/test_files.h"
#include "tools/stage_window/view_session.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using e2e::PollUntil;
using std::chrono::milliseconds;

constexpr milliseconds kTimeout{20000};
constexpr int kNoiseWrites = 40;
constexpr int kFloodConnections = 200;
// For all of them to be taken: a view that takes a few at a time needs
// more than twice this.
constexpr milliseconds kFloodTaken{5000};
// Long enough for every silent connection's deadline and the complaint
// held back after it.
constexpr milliseconds kFloodSettles = kMessageDeadline + kComplaintSpan + milliseconds{500};

const std::string kStage = testing::Lines({std::string(40, '1'), "12"});

// The frame loop's work, counted: frames shown, and returns from the wait
// for input, each a wake-up of the loop; and whether it sleeps: in that
// wait, or in the pump while the window has no focus.
class CountingKit : public SdlKit {
 public:
  std::atomic<long> frames = 0;
  std::atomic<long> wakeUps = 0;
  std::atomic<bool> waiting = false;
  std::atomic<bool> pumping = false;

  int PumpMessages() override {
    pumping = true;
    const int result = SdlKit::PumpMessages();
    pumping = false;
    return result;
  }
  void PresentFrame() override {
    SdlKit::PresentFrame();
    ++frames;
  }
  std::int64_t WaitForInput() override {
    waiting = true;
    const std::int64_t ticks = SdlKit::WaitForInput();
    waiting = false;
    if (ticks >= 0) ++wakeUps;
    return ticks;
  }
};

// Events waiting on an inotify or socket descriptor, in bytes.
int Queued(int fd) {
  int bytes = 0;
  return ::ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

bool IsInotify(int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string() == "anon_inode:inotify";
}

// A view of stage.txt in a scratch folder open to every user (sticky, as
// /tmp is), run on this thread by Run while `helper` runs on another and
// ends the window when it is done.
class QuietViewTest : public ::testing::Test {
 protected:
  QuietViewTest() {
    dir_.CopyMedia("media");
    dir_.Write("stage.txt", kStage);
    ::chmod(dir_.Path().c_str(), 01777);
    previous_ = fs::current_path();
    fs::current_path(dir_.Path());
  }
  ~QuietViewTest() override { fs::current_path(previous_); }

  std::string Path(const std::string& name) const { return dir_.Path() + "/" + name; }

  void Run(ViewOptions options, const std::function<void()>& helper) {
    options.mapPath = Path("stage.txt");
    std::thread other([&] {
      helper();
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    });
    const int status = RunStageViewOn(kit, options, out_, errors_, [&](int fd, std::function<bool()> takeNews) {
      descriptors.push_back(fd);
      kit.WakeOnReadable(fd, std::move(takeNews));
    });
    other.join();
    EXPECT_EQ(status, 0);
  }

  // Once the loop sleeps with nothing left on `fd` for it.
  bool Asleep(int fd) const {
    return PollUntil([&] { return Queued(fd) == 0 && (kit.waiting || kit.pumping); }, kTimeout);
  }

  std::string Errors() const { return errors_.str(); }

  // As a click on another window does: the loop pauses in the pump, and
  // only the descriptors wake it.
  void LoseTheFocus() {
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; window == nullptr && id < 10000; ++id) window = SDL_GetWindowFromID(id);
    ASSERT_NE(window, nullptr);
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window);
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&event);
    const long frames = kit.frames;
    // The wait takes the event and goes on sleeping, paused.
    ASSERT_TRUE(PollUntil(
        [&] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 0; }, kTimeout));
    ASSERT_EQ(kit.frames, frames);
  }

  CountingKit kit;
  // Each descriptor the view gave the kit's wait, in order, all before the
  // loop first waits for input: the watch's before the first frame.
  std::vector<int> descriptors;
  testing::ScratchDir dir_;

 private:
  fs::path previous_;
  std::ostringstream out_;
  std::ostringstream errors_;
};

// ------------------------------------------------------------- the watch

struct Writer {
  const char* name;
  bool anotherUser;
  bool focused;  // else the window loses the focus first: the loop pauses in the pump
};

void PrintTo(const Writer& w, std::ostream* os) { *os << w.name; }

class QuietWatchTest : public QuietViewTest, public ::testing::WithParamInterface<Writer> {
 protected:
  // `: > noise`, as the writer.
  static void Truncate(const std::string& path) {
    const auto write = [&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
    };
    if (!GetParam().anotherUser) {
      ASSERT_EQ(write(), 0) << std::strerror(errno);
      return;
    }
    const int status = testing::RunAsNobody(write);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nobody could not write " << path;
  }
};

// Each write beside the watched file is taken in the kit's wait, one at a
// time: before the next, the event is gone and the loop is back asleep.
// Counts, not timing: a loop woken by the writes draws a frame for each.
TEST_P(QuietWatchTest, AnotherFileWrittenBesideItWakesNothingAndEachSaveWakesOnce) {
  if (GetParam().anotherUser && ::geteuid() != 0) GTEST_SKIP() << "needs root, to write as another user (nobody)";
  ViewOptions options;
  options.watch = true;
  long noiseFrames = -1;
  long noiseWakeUps = -1;
  long saveWakeUps = -1;
  Run(options, [&] {
    // The descriptors are all given before the loop first sleeps.
    ASSERT_TRUE(PollUntil([&] { return kit.waiting.load(); }, kTimeout)) << "the view never slept";
    ASSERT_FALSE(descriptors.empty());
    const int watch = descriptors.front();
    ASSERT_TRUE(IsInotify(watch));
    if (!GetParam().focused) LoseTheFocus();
    ASSERT_TRUE(Asleep(watch)) << "the view never slept";
    const long frames = kit.frames;
    const long wakeUps = kit.wakeUps;
    for (int i = 0; i < kNoiseWrites; ++i) {
      Truncate(Path("noise"));
      ASSERT_TRUE(Asleep(watch)) << "write " << i;
    }
    noiseFrames = kit.frames - frames;
    noiseWakeUps = kit.wakeUps - wakeUps;
    // Two saves: without the focus, the second comes while the loop
    // sleeps in the pump, after the frame of the first.
    std::string stage = kStage;
    for (int save = 0; save < 2; ++save) {
      const long before = kit.wakeUps;
      std::ofstream(Path("stage.txt"), std::ios::binary) << (stage += "121\r\n");
      ASSERT_TRUE(PollUntil([&] { return kit.wakeUps > before; }, kTimeout)) << "save " << save << " woke nothing";
      ASSERT_TRUE(Asleep(watch));
    }
    saveWakeUps = kit.wakeUps - wakeUps - noiseWakeUps;
  });
  EXPECT_EQ(noiseFrames, 0) << "frames for " << kNoiseWrites << " writes of another file";
  EXPECT_EQ(noiseWakeUps, 0) << "wake-ups for " << kNoiseWrites << " writes of another file";
  EXPECT_EQ(saveWakeUps, 2);
  EXPECT_NE(Errors().find("stage.txt: 4 rows"), std::string::npos) << "the last save was not loaded: " << Errors();
}

INSTANTIATE_TEST_SUITE_P(Writers, QuietWatchTest,
                         ::testing::Values(Writer{"SameUser", false, true}, Writer{"AnotherUser", true, true},
                                           Writer{"SameUserUnfocused", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- the socket

// A connection to `path` that says nothing; -1 while the backlog is full.
int ConnectSilently(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// The pids of the view sockets in `dir`.
std::vector<pid_t> ViewSockets(const std::string& dir) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const pid_t pid = ViewSocketPid(entry.path().filename().string());
    if (pid != 0) pids.push_back(pid);
  }
  return pids;
}

long CountLines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

// 200 connections opened at once and left silent: all are taken in the
// kit's wait, at once, with no frame and no wake-up, and their complaints
// come a line a second; `stagetool view --goto` meanwhile reaches the view
// (or says it is busy), and never starts a second one.
TEST_F(QuietViewTest, AFloodOfSilentConnectionsDrawsNothingAndAGotoStillLands) {
  std::string error;
  const std::string runtime = UserLockDirectory(error);
  ASSERT_FALSE(runtime.empty()) << error;
  if (const char* own = std::getenv("XDG_RUNTIME_DIR"); own == nullptr || runtime != own) {
    GTEST_SKIP() << "this user's runtime folder is " << runtime << ", shared with its own views";
  }
  const std::string socket = runtime + "/" + ViewSocketName(::getpid());
  int opened = 0;
  long floodFrames = -1;
  long floodWakeUps = -1;
  std::optional<int> gotoStatus;
  std::string gotoErrors;
  std::vector<pid_t> views;
  const auto start = e2e::Clock::now();
  Run({}, [&] {
    ASSERT_TRUE(PollUntil([&] { return fs::exists(socket) && kit.waiting; }, kTimeout)) << "no socket";
    const long frames = kit.frames;
    const long wakeUps = kit.wakeUps;
    std::vector<int> flood;
    const auto deadline = e2e::Clock::now() + kFloodTaken;
    while (static_cast<int>(flood.size()) < kFloodConnections && e2e::Clock::now() < deadline) {
      const int fd = ConnectSilently(socket);
      if (fd >= 0) {
        flood.push_back(fd);
      } else {
        std::this_thread::sleep_for(milliseconds{1});
      }
    }
    opened = static_cast<int>(flood.size());
    std::this_thread::sleep_for(kFloodSettles);
    floodFrames = kit.frames - frames;
    floodWakeUps = kit.wakeUps - wakeUps;

    e2e::ChildProcess command(
        {{STAGEVIEW_STAGETOOL, "view", "--goto", "2:1", "stage.txt"}, "", {}, "/dev/null", Path("goto.err")});
    gotoStatus = command.WaitForExit(kTimeout);
    gotoErrors = e2e::ReadWholeFile(Path("goto.err"));
    views = ViewSockets(runtime);
    for (const int fd : flood) ::close(fd);
    // A second view started by the goto runs on by itself, in this
    // folder: end it.
    for (const pid_t pid : views) {
      std::error_code ignored;
      if (pid != ::getpid() && fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ignored) == dir_.Path()) {
        ::kill(pid, SIGTERM);
      }
    }
  });
  const double seconds = std::chrono::duration<double>(e2e::Clock::now() - start).count();

  EXPECT_EQ(opened, kFloodConnections) << "the backlog stayed full";
  EXPECT_EQ(floodFrames, 0);
  EXPECT_EQ(floodWakeUps, 0);
  ASSERT_TRUE(gotoStatus.has_value()) << "the goto did not end";
  if (*gotoStatus == 2) {
    EXPECT_EQ(CountLines(gotoErrors), 1) << gotoErrors;
    EXPECT_NE(gotoErrors.find("is busy"), std::string::npos) << gotoErrors;
  } else {
    EXPECT_EQ(*gotoStatus, 0) << gotoErrors;
    EXPECT_EQ(gotoErrors, "");
  }
  EXPECT_EQ(views, std::vector<pid_t>{::getpid()}) << "a second view, or none";
  // A line a second at most, the first at once.
  EXPECT_LE(CountLines(Errors()),
            1 + static_cast<long>(seconds / std::chrono::duration<double>(kComplaintSpan).count()) + 1)
      << Errors();
  EXPECT_GE(CountLines(Errors()), 1) << "the flood went unmentioned";
}

}  // namespace
}  // namespace sv
