/*
 * Ties together a private X server, a frame counter on its display and the viewer processes, for
 * the length of one test. Keys go out through xdotool, and after each change the viewer has to
 * answer pings before the test goes on, which keeps later checks from racing its event loop. Stage
 * checks compare a fresh screenshot with the map and the sprites. Waiting for rest also looks up
 * the viewer's blocked system call under /proc, so it depends on Linux. The launch settings are
 * only stored when set, and take effect at the next launch.
 */
#include "tests/e2e/viewer_fixture.h"

#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "tests/support/test_files.h"
#include "tools/png_file.h"

namespace e2e {

namespace {

constexpr milliseconds kWindowTimeout{10000};
constexpr milliseconds kFocusTimeout{2000};
// Used as it stands, without Patient: xdotool is not started under the wrapper, so a slow tool
// does not hold it up.
constexpr milliseconds kXdotoolTimeout{5000};
constexpr milliseconds kStageTimeout{5000};
constexpr milliseconds kTakeInTimeout{5000};
constexpr milliseconds kFramesTimeout{10000};
// SDL's delay before a focus change counts (200 ms), and some.
constexpr milliseconds kFocusHandOver{250};
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kMagenta = 0xFFFF00FFu;

std::filesystem::path MakeScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so it needs this
  // string's own writable buffer.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/stageview-e2e-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  return pattern;
}

// Whether the main thread of `pid` is blocked in ppoll: the viewer's wait
// for input and nothing else. Between frames it sleeps in nanosleep, and
// in poll inside Xlib.
bool WaitsForInput(pid_t pid) {
  // The file starts with the number of the call the thread is blocked in, or with the word
  // "running". In that case, or when the file cannot be read, the extraction fails and the answer
  // is false.
  std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return (syscall >> number) && number == SYS_ppoll;
}

}  // namespace

bool LooksLikeTitle(const sv::RgbaImage& shot) {
  // The empty check comes first so that At(0, 0) has a pixel to read. Both colours must match
  // exactly, so a blended edge alone is not enough.
  return !shot.pixels.empty() && shot.At(0, 0) == kWhite &&
         std::find(shot.pixels.begin(), shot.pixels.end(), kMagenta) != shot.pixels.end();
}

::testing::AssertionResult IsOneErrorLine(const std::string& text, const std::string& detail) {
  // Both halves are needed: "stageview: a\nb\n" ends in a newline but has two, and text with its
  // only newline in the middle does not end in one.
  const bool oneLine = text.ends_with('\n') && std::count(text.begin(), text.end(), '\n') == 1;
  if (oneLine && text.starts_with("stageview: ") && text.find(detail) != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << R"(not one line "stageview: ..." mentioning ")" << detail << R"(": ")" << text
                                       << "\"";
}

// The order matters: the media copy must exist before the sprites and the sample map are read from
// it, and the X server before the frame counter that connects to its display.
void ViewerTest::SetUp() {
  scratch_ = MakeScratchFolder();
  workDir_ = scratch_ / "work";
  std::filesystem::create_directories(workDir_);
  sv::testing::CopyMedia(MediaDir());
  // The instance lock wants a folder only its user can write to.
  std::filesystem::create_directory(scratch_ / "runtime");
  // The mode of a newly created folder depends on the umask, so it is set outright.
  chmod((scratch_ / "runtime").c_str(), 0700);
  x_ = std::make_unique<XServer>(scratch_ / "xvfb.log", ScreenGeometry());
  frames_ = std::make_unique<WindowDamage>(x_->DisplayName());
  art_.emplace(MediaDir());
  sample_ = ReadStageMap(MediaDir() + "/mapdata.txt");
}

// Viewers go first, while their display still exists, then the frame counter, and the server last.
// GoogleTest calls this even when SetUp threw, so scratch_ may still be empty and there is then no
// folder to remove.
void ViewerTest::TearDown() {
  viewers_.clear();
  frames_.reset();
  x_.reset();
  if (scratch_.empty()) return;
  if (HasFailure()) {
    std::cout << "scratch folder kept: " << scratch_.string() << "\n";
  } else {
    std::filesystem::remove_all(scratch_);
  }
}

std::string ViewerTest::WorkDir() const { return scratch_ / "work"; }

std::string ViewerTest::MediaDir() const { return scratch_ / "work" / "media"; }

// SetUp assigns workDir_ as well, so a call made before it would lose the folder given here.
void ViewerTest::LaunchFrom(const std::string& binary, const std::filesystem::path& workDir) {
  binary_ = binary;
  workDir_ = workDir;
}

void ViewerTest::LaunchUnder(std::vector<std::string> wrapper, std::map<std::string, std::string> env, int slowdown) {
  wrapper_ = std::move(wrapper);
  extraEnv_ = std::move(env);
  slowdown_ = slowdown;
}

ChildProcess& ViewerTest::LaunchViewer() { return Launch({binary_}); }

ChildProcess& ViewerTest::Launch(const std::vector<std::string>& argv, const std::string& stdoutPath) {
  LaunchOptions options;
  // The wrapper's words come first, so the wrapper is the program that runs and the viewer's
  // command line becomes its arguments.
  options.argv = wrapper_;
  options.argv.insert(options.argv.end(), argv.begin(), argv.end());
  options.workDir = workDir_;
  options.env = {{"DISPLAY", x_->DisplayName()},
                 {"XDG_RUNTIME_DIR", scratch_ / "runtime"},
                 {"SDL_VIDEODRIVER", "x11"},
                 {"WAYLAND_DISPLAY", ""}};
  options.env.insert(extraEnv_.begin(), extraEnv_.end());
  // The number is the index this viewer is about to get in viewers_. StderrOf rebuilds the name
  // from that index, so entries must not be removed or reordered during a test.
  options.stderrPath = scratch_ / ("viewer-" + std::to_string(viewers_.size()) + ".err");
  options.stdoutPath = stdoutPath;
  // Held by pointer, so the reference returned stays valid when the vector grows with later
  // launches.
  viewers_.push_back(std::make_unique<ChildProcess>(options));
  return *viewers_.back();
}

std::string ViewerTest::StderrOf(const ChildProcess& viewer) const {
  for (std::size_t i = 0; i < viewers_.size(); ++i) {
    if (viewers_[i].get() == &viewer) return ReadWholeFile(scratch_ / ("viewer-" + std::to_string(i) + ".err"));
  }
  throw std::logic_error("not a viewer of this test");
}

WindowId ViewerTest::WaitForWindow(ChildProcess& viewer) {
  std::optional<WindowId> window;
  // Also stops when the viewer exits, so an early failure is reported at once and not after the
  // full timeout. The assignment inside the condition keeps the window found for use below.
  PollUntil([&] { return (window = x_->ViewableWindowOf(viewer.Pid())) || !viewer.Running(); },
            Patient(kWindowTimeout));
  if (!window) {
    // A zero timeout only asks for the status; none means the viewer is still running without a
    // window.
    const auto status = viewer.WaitForExit(milliseconds{0});
    throw std::runtime_error(status ? "stageview ended with status " + std::to_string(*status) +
                                          " before showing a window; stderr: " + StderrOf(viewer)
                                    : "stageview showed no window");
  }
  // xdotool's keys go to whichever window has the focus, so no key may be sent before this has
  // been confirmed.
  x_->Focus(*window);
  if (!PollUntil([&] { return x_->FocusedWindow() == *window; }, Patient(kFocusTimeout))) {
    throw std::runtime_error("the viewer's window did not take the focus");
  }
  // WaitUntilAsleep measures SDL's focus delay from this moment.
  focusedAt_ = Clock::now();
  return *window;
}

ViewerTest::RunningViewer ViewerTest::StartViewerAtTitle() {
  const auto start = Clock::now();
  ChildProcess& viewer = LaunchViewer();
  const WindowId window = WaitForWindow(viewer);
  if (!PollUntil([&] { return LooksLikeTitle(Screenshot(window)); }, Patient(kWindowTimeout))) {
    throw std::runtime_error("the title did not show");
  }
  const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  RecordProperty("start_to_title_ms", static_cast<int>(elapsed.count()));
  std::cout << "start to title: " << elapsed.count() << " ms\n";
  return {&viewer, window};
}

ViewerTest::RunningViewer ViewerTest::StartStageView(const std::string& file, std::vector<std::string> options,
                                                     const std::string& stdoutPath) {
  // Goes through Launch and not LaunchViewer: binary_ plays no part, but the wrapper, the extra
  // environment and the working folder still apply.
  options.insert(options.begin(), {STAGETOOL_BINARY, "view"});
  options.push_back(file);
  ChildProcess& view = Launch(options, stdoutPath);
  return {&view, WaitForWindow(view)};
}

void ViewerTest::EnterMapView(WindowId window, const StageMap& map) {
  // HoldKeyUntil takes its timeout as given, so it is stretched here for a slow viewer. Z is
  // already released when a failure is thrown.
  const bool shown = HoldKeyUntil(
      "z", [&] { return Art().Mismatches(Screenshot(window), map, 0).empty(); }, Patient(kStageTimeout));
  if (!shown) throw std::runtime_error("Z did not bring up the stage at column 0");
}

sv::RgbaImage ViewerTest::Screenshot(WindowId window) {
  auto shot = x_->Capture(window);
  if (!shot) throw std::runtime_error("the viewer's window cannot be read");
  return std::move(*shot);
}

std::optional<int> ViewerTest::ScrollShown(WindowId window, const StageMap& map) {
  const auto scrolls = Art().ScrollsShown(Screenshot(window), map);
  // A picture that fits several positions gives no answer either, since nothing tells them apart.
  // In a stage of identical columns every position would match.
  if (scrolls.size() != 1) return std::nullopt;
  return scrolls[0];
}

bool ViewerTest::ComesToShow(WindowId window, const StageMap& map, int scroll) {
  return PollUntil([&] { return Art().Mismatches(Screenshot(window), map, scroll).empty(); }, kStageTimeout);
}

::testing::AssertionResult ViewerTest::KeepsShowing(WindowId window, const StageMap& map, int scroll,
                                                    milliseconds span) {
  // The count is read before the first screenshot. A frame that arrives between the two is then
  // looked at again and not missed.
  long framesChecked = FramesShown(window);
  auto shows = [&] { return Art().Mismatches(Screenshot(window), map, scroll).empty(); };
  if (!shows()) return ::testing::AssertionFailure() << "the window does not show the stage at column " << scroll;
  bool changed = false;
  frames_->RunUntil(Clock::now() + span, [&] {
    // With no new frame there is nothing new to compare, which saves a screenshot at each wake-up.
    if (frames_->Frames() == framesChecked) return false;
    framesChecked = frames_->Frames();
    changed = !shows();
    return changed;
  });
  if (changed) return ::testing::AssertionFailure() << "a frame showed something else";
  return ::testing::AssertionSuccess();
}

// Asking again about the window already watched leaves its count running; WatchWindow is called
// only for a different one.
bool ViewerTest::Watch(WindowId window) { return frames_->Watched() == window || frames_->WatchWindow(window); }

long ViewerTest::FramesShown(WindowId window) {
  if (!Watch(window)) throw std::runtime_error("no window to count frames of");
  // A deadline of now brings the count up to date without adding a wait.
  frames_->RunUntil(Clock::now());
  return frames_->Frames();
}

void ViewerTest::TakeIn(WindowId window) {
  if (!Watch(window)) return;
  // The pump that answers the first ping has read what came before it; a
  // frame that follows from that is presented before the next pump, which
  // answers the second.
  for (int ping = 0; ping < 2; ++ping) {
    if (!frames_->Ping(Clock::now() + Patient(kTakeInTimeout))) {
      // A window that went away while the ping was out is a normal end: the key just sent may have
      // closed the viewer. Only a window still there and silent is an error.
      if (frames_->Watched() == 0) return;
      throw std::runtime_error("the viewer did not answer a ping");
    }
  }
}

void ViewerTest::WaitUntilAsleep(WindowId window, bool focusHandedOver) {
  // The target is a fixed point in time, so nothing is slept if 250 ms have already passed since
  // the focus was confirmed.
  if (focusHandedOver) std::this_thread::sleep_until(focusedAt_ + kFocusHandOver);
  // Must come before the look at the system call. A viewer that has not yet woken for the last
  // event is still in its old wait and would pass as settled.
  TakeIn(window);
  const pid_t pid = PidOf(window);
  if (!PollUntil([&] { return WaitsForInput(pid); }, Patient(kStageTimeout))) {
    throw std::runtime_error("the viewer did not go back to waiting for input");
  }
}

pid_t ViewerTest::PidOf(WindowId window) {
  for (const auto& viewer : viewers_) {
    // Matches by asking the server for each running viewer's window, so it throws once the viewer
    // has ended or its window is gone.
    if (viewer->Running() && x_->ViewableWindowOf(viewer->Pid()) == window) return viewer->Pid();
  }
  throw std::runtime_error("no running viewer shows that window");
}

int ViewerTest::SettledScroll(WindowId window, const StageMap& map) {
  WaitUntilAsleep(window);
  std::optional<int> shown;
  // Only a picture that fits exactly one position counts, so a map with repeating columns can time
  // out here even though it is shown correctly.
  if (!PollUntil([&] { return (shown = ScrollShown(window, map)).has_value(); }, Patient(kStageTimeout))) {
    throw std::runtime_error("the stage does not show at a whole column");
  }
  return *shown;
}

void ViewerTest::RunXdotool(const std::string& action, const std::string& key) {
  LaunchOptions options;
  options.argv = {"xdotool", action, key};
  options.env = {{"DISPLAY", x_->DisplayName()}};
  ChildProcess xdotool(options);
  // A run that timed out has no status, which also differs from 0, so it is reported like a failed
  // one.
  if (xdotool.WaitForExit(kXdotoolTimeout) != 0) throw std::runtime_error("xdotool " + action + " " + key + " failed");
}

void ViewerTest::KeyDown(const std::string& key) {
  RunXdotool("keydown", key);
  // The focus is looked up after the key was sent. If the key ended the viewer, TakeIn finds no
  // window to watch and returns.
  TakeIn(x_->FocusedWindow());
}

void ViewerTest::KeyUp(const std::string& key) {
  RunXdotool("keyup", key);
  TakeIn(x_->FocusedWindow());
}

void ViewerTest::Tap(const std::string& key) {
  KeyDown(key);
  KeyUp(key);
}

bool ViewerTest::PresentsFrames(long frames) {
  // The target is absolute: with 40 frames counted and 5 asked for, it waits for 45. Frames
  // presented before the call do not help to reach it.
  const long until = FramesShown(x_->FocusedWindow()) + frames;
  return frames_->RunUntil(Clock::now() + Patient(kFramesTimeout), [&] { return frames_->Frames() >= until; });
}

void ViewerTest::HoldKeyForFrames(const std::string& key, long frames) {
  KeyDown(key);
  const bool shown = PresentsFrames(frames);
  // Released before the result is checked, so that a failure does not leave the key held down on
  // the server.
  KeyUp(key);
  if (!shown) throw std::runtime_error("the window did not present " + std::to_string(frames) + " frames");
}

bool ViewerTest::HoldKeyUntil(const std::string& key, const std::function<bool()>& done, milliseconds timeout) {
  KeyDown(key);
  const bool met = PollUntil(done, timeout);
  KeyUp(key);
  return met;
}

void ViewerTest::SaveForReadme(const sv::RgbaImage& shot, const std::string& name) {
  const char* save = std::getenv("STAGEVIEW_SAVE_SCREENSHOTS");
  // Does nothing unless the variable is exactly "1", so an ordinary run leaves the source tree
  // alone.
  if (save == nullptr || std::string(save) != "1") return;
  const std::filesystem::path docs = std::filesystem::path(STAGEVIEW_SOURCE_DIR) / "docs";
  std::filesystem::create_directories(docs);
  std::string error;
  if (!sv::WritePngFile(docs / name, shot, error)) throw std::runtime_error(error);
}

}  // namespace e2e
