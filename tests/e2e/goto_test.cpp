// stagetool view --goto from a second process, as an editor's key runs it:
// every running view of the file, however named, scrolls the cell to the
// middle and outlines it for a second, then sleeps again; with no view
// running the first goto starts one there, past a socket a crashed view left.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/view_socket.h"
#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr milliseconds kGotoTimeout{20000};
constexpr milliseconds kSocketTimeout{10000};
constexpr milliseconds kMarkTimeout{3000};
constexpr milliseconds kLeftAlone{2000};
constexpr const char* kStageFile = "stages/level.txt";
constexpr int kWidth = 200;

// The cells that differ from `map` at `scroll`: exactly the marked one.
::testing::AssertionResult OnlyCellDiffers(const std::vector<Cell>& mismatches, Cell marked) {
  if (mismatches.size() == 1 && mismatches[0].row == marked.row && mismatches[0].column == marked.column) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure() << mismatches.size() << " cells differ:";
  for (const Cell& cell : mismatches) failure << " (" << cell.row << ", " << cell.column << ")";
  return failure;
}

// Ends a view that no test process started as its child, by its id.
class DetachedView {
 public:
  explicit DetachedView(pid_t pid) : pid_(pid) {}
  ~DetachedView() {
    ::kill(pid_, SIGTERM);
    PollUntil([&] { return !Alive(); }, milliseconds{3000});
  }
  DetachedView(const DetachedView&) = delete;
  DetachedView& operator=(const DetachedView&) = delete;

 private:
  // Gone, or a zombie nobody reaps.
  bool Alive() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid;
    std::string name;
    char state = 'X';
    return static_cast<bool>(stat >> pid >> name >> state) && state != 'Z';
  }
  pid_t pid_;
};

class GotoTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    std::filesystem::create_directories(WorkDir() + "/stages");
    WriteStageMap(WorkDir() + "/" + kStageFile, map);
  }

  std::string RuntimeDir() const { return Scratch() / "runtime"; }

  // The view sockets in the runtime folder, by pid.
  std::vector<pid_t> ViewSockets() const {
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator(RuntimeDir())) {
      const pid_t pid = sv::ViewSocketPid(entry.path().filename().string());
      if (pid != 0 && std::filesystem::is_socket(entry.symlink_status())) pids.push_back(pid);
    }
    return pids;
  }

  // `stagetool view FILE`, once its window is up and its socket listens.
  RunningViewer StartView(const std::string& file) {
    const RunningViewer view = StartStageView(file);
    const std::string socket = RuntimeDir() + "/" + sv::ViewSocketName(view.process->Pid());
    if (!PollUntil([&] { return std::filesystem::exists(socket); }, kSocketTimeout)) {
      throw std::runtime_error("the view opened no socket; stderr: " + StderrOf(*view.process));
    }
    return view;
  }

  // Runs `stagetool view --goto PLACE FILE` to its end; its status.
  int Goto(const std::string& place, const std::string& file, std::string& errors) {
    ChildProcess& command = Launch({STAGETOOL_BINARY, "view", "--goto", place, file});
    const std::optional<int> status = command.WaitForExit(kGotoTimeout);
    errors = StderrOf(command);
    return status.value_or(-1);
  }

  // Whether each of `windows` shows `map` at `scroll` with only `marked`
  // outlined, and then without the outline. The windows are looked at by
  // turns, as their marks pass at once.
  void ExpectMarkedThenClean(const std::vector<WindowId>& windows, int scroll, Cell marked) {
    std::vector<bool> seen(windows.size(), false);
    PollUntil(
        [&] {
          for (std::size_t i = 0; i < windows.size(); ++i) {
            seen[i] = seen[i] || OnlyCellDiffers(Art().Mismatches(Screenshot(windows[i]), map, scroll), marked);
          }
          return std::find(seen.begin(), seen.end(), false) == seen.end();
        },
        kMarkTimeout);
    for (std::size_t i = 0; i < windows.size(); ++i) {
      EXPECT_TRUE(seen[i]) << "window " << i << " never showed column " << scroll << " with the cell at (" << marked.row
                           << ", " << marked.column << ") marked; it shows column "
                           << ScrollShown(windows[i], map).value_or(-1);
      EXPECT_TRUE(ComesToShow(windows[i], map, scroll)) << "window " << i << ": the mark stayed";
    }
  }

  const StageMap map = MakeStage(7, kWidth);
};

TEST_F(GotoTest, EveryViewOfTheFileHoweverNamedShowsThePlaceAndOthersStayPut) {
  std::filesystem::create_symlink("level.txt", WorkDir() + "/stages/link.txt");
  const StageMap other = MakeStage(8, 100);
  WriteStageMap(WorkDir() + "/stages/other.txt", other);
  // The view of the other file stays behind the two, till they go.
  const auto ofOther = StartView("stages/other.txt");
  const auto byName = StartView(kStageFile);
  const auto byLink = StartView("stages/link.txt");
  X().Move(byName.window, 0, 0);
  X().Move(byLink.window, 0, 768 - kWindowHeight);
  // The editor has the focus.
  const WindowId editor = X().CreateOtherWindow(X().Geometry(byName.window));
  X().Focus(editor);
  ASSERT_TRUE(PollUntil([&] { return X().FocusedWindow() == editor; }, kMarkTimeout));

  std::string errors;
  // Line 5, column 121: row 4, map column 120, brought to the middle column.
  EXPECT_EQ(Goto("5:121", "stages/../stages/level.txt", errors), 0);
  EXPECT_EQ(errors, "");
  ExpectMarkedThenClean({byName.window, byLink.window}, 104, {4, 16});
  X().Minimise(byName.window);
  X().Minimise(byLink.window);
  EXPECT_TRUE(ComesToShow(ofOther.window, other, 0)) << "a view of another file moved";
  X().Restore(byName.window);
  WaitUntilAsleep(byName.window);
  EXPECT_EQ(ViewSockets().size(), 3u) << "a goto to running views started another";

  // A place past its line: the nearest cell, said on stderr.
  EXPECT_EQ(Goto("3:400", kStageFile, errors), 0);
  EXPECT_EQ(errors,
            "stagetool: stages/level.txt:3:400: line 3 has 200 characters: marked the nearest cell, row 2, "
            "column 199\n");
  ExpectMarkedThenClean({byName.window}, map.MaxScroll(), {2, 31});
  EXPECT_EQ(StderrOf(*byName.process), "") << "the running view said something";
}

TEST_F(GotoTest, TheFirstGotoStartsAViewThereReplacingAStaleSocketAndTheNextReachesIt) {
  // What a crashed view leaves: a socket file nobody listens on.
  const std::string stale = RuntimeDir() + "/" + sv::ViewSocketName(999999);
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, stale.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }

  std::string errors;
  ASSERT_EQ(Goto("3:100", kStageFile, errors), 0) << errors;
  EXPECT_EQ(errors, "");
  const std::vector<pid_t> views = ViewSockets();
  ASSERT_EQ(views.size(), 1u) << "the stale socket stayed, or no view listens";
  ASSERT_NE(views[0], 999999);
  const DetachedView started(views[0]);
  std::optional<WindowId> window;
  ASSERT_TRUE(PollUntil([&] { return (window = X().ViewableWindowOf(views[0])).has_value(); }, kSocketTimeout));
  ExpectMarkedThenClean({*window}, 83, {2, 16});

  EXPECT_EQ(Goto("3:20", kStageFile, errors), 0);
  EXPECT_EQ(errors, "");
  ExpectMarkedThenClean({*window}, 3, {2, 16});
  EXPECT_EQ(ViewSockets(), views) << "the second goto did not reach the view the first started";
}

class GotoIdleTest : public GotoTest {
 protected:
  struct Still {
    long frames;
    long wakeUps;
  };
  // What the view does over `span` left alone, once asleep.
  Still LeftAlone(const RunningViewer& view, milliseconds span) {
    WaitUntilAsleep(view.window, true);
    const long frames = FramesShown(view.window);
    const long wakeUps = VoluntarySwitches(view.process->Pid());
    FrameWatch().RunUntil(Clock::now() + span);
    return {FramesShown(view.window) - frames, VoluntarySwitches(view.process->Pid()) - wakeUps};
  }
};

TEST_F(GotoIdleTest, AStillWindowWithItsSocketOpenShowsNoFramesAndWakesNot) {
  const auto view = StartView(kStageFile);
  const Still before = LeftAlone(view, kLeftAlone);
  EXPECT_EQ(before.frames, 0);
  EXPECT_LE(before.wakeUps, 2) << "more than a wake-up a second";

  std::string errors;
  ASSERT_EQ(Goto("6:150", kStageFile, errors), 0) << errors;
  ExpectMarkedThenClean({view.window}, 133, {5, 16});
  const Still after = LeftAlone(view, kLeftAlone);
  EXPECT_EQ(after.frames, 0) << "the mark kept the window drawing";
  EXPECT_LE(after.wakeUps, 2) << "more than a wake-up a second after the mark";
}

}  // namespace
}  // namespace e2e
