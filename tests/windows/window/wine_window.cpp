/*
 * Drives the Windows viewer under Wine and captures its picture for comparison with the Linux
 * viewer's. One WineDesktop, registered before main, starts an X server and then a Wine prefix on
 * it; the tests share both through `desktop`. A test gets a fresh stage folder, launches viewers
 * through Launch, waits until their window has the focus, then sends keys with xdotool and polls
 * captures until the wanted picture appears. Setup and waiting steps report failure by throwing,
 * while SamePixels returns an assertion result.
 */
#include "tests/windows/window/wine_window.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/viewer_fixture.h"
#include "tests/support/test_files.h"

namespace e2e {

namespace {

// Upper bounds, not delays: a wait ends as soon as its condition holds.
constexpr milliseconds kPrefixTimeout{180000};
constexpr milliseconds kServerTimeout{60000};
constexpr milliseconds kWindowTimeout{15000};
constexpr milliseconds kShowTimeout{10000};
constexpr milliseconds kFocusTimeout{2000};
constexpr milliseconds kXdotoolTimeout{5000};
constexpr milliseconds kStopTimeout{5000};
const char* const kWineDir = "/usr/lib/wine";

// An empty variable counts as unset, so no empty path reaches the file copies.
std::string Required(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

// WaitForExit gives an empty optional on a timeout, which also compares unequal to 0, so one test
// catches both failures. The message reads argv[0] and argv[1], so callers must pass at least two
// arguments.
void RunToEnd(LaunchOptions options, milliseconds timeout) {
  ChildProcess child(options);
  const auto status = child.WaitForExit(timeout);
  if (status != 0) {
    throw std::runtime_error(options.argv.at(0) + " " + options.argv.at(1) + " " +
                             (status ? "ended with status " + std::to_string(*status) : "did not end"));
  }
}

// The one of the program, made before the first test.
WineDesktop* desktop = nullptr;

}  // namespace

sv::RgbaImage ClientArea(const sv::RgbaImage& frame) {
  // A window of another size would put the fixed offsets on the wrong pixels, and near its edges
  // outside the capture.
  if (frame.width != kWineFrameWidth || frame.height != kWineFrameHeight) {
    throw std::runtime_error("the window is " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                             ", not Wine's frame around 800 x 300");
  }
  sv::RgbaImage client{kWindowWidth, kWindowHeight, {}, false};
  client.pixels.reserve(static_cast<std::size_t>(kWindowWidth) * kWindowHeight);
  // Row by row, the order in which the pixels are stored. Client (0, 0) is frame (3, 22) and
  // client (799, 299) is frame (802, 321), which leaves 3 pixels of frame at the right and at the
  // bottom.
  for (int y = 0; y < kWindowHeight; ++y) {
    for (int x = 0; x < kWindowWidth; ++x) client.pixels.push_back(frame.At(kClientLeft + x, kClientTop + y));
  }
  return client;
}

::testing::AssertionResult SamePixels(const sv::RgbaImage& expected, const sv::RgbaImage& actual) {
  // Must come first: the loops take their bounds from `expected` and read `actual` with them.
  if (expected.width != actual.width || expected.height != actual.height) {
    return ::testing::AssertionFailure() << "sizes differ: " << expected.width << " x " << expected.height << " and "
                                         << actual.width << " x " << actual.height;
  }
  long differing = 0;
  std::ostringstream first;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      if (expected.At(x, y) == actual.At(x, y)) continue;
      // The count goes up for each differing pixel, but the text is written just when it was still
      // 0. Coordinates are printed in decimal and pixel values in hex.
      if (differing++ == 0) {
        first << std::hex << "first at (" << std::dec << x << ", " << y << "): " << std::hex << expected.At(x, y)
              << " and " << actual.At(x, y);
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, " << first.str();
}

// The order matters: Prefix() lies in scratch_, and WineEnvironment() reads the display name from
// x_, so both must exist before the script runs.
void WineDesktop::SetUp() {
  scratch_ = sv::testing::MakeFreshFolder(std::filesystem::temp_directory_path().string());
  x_ = std::make_unique<XServer>(scratch_ / "xvfb.log");
  LaunchOptions options;
  options.argv = {STAGEVIEW_WINE_SCRIPT, Prefix().string(), "--start"};
  options.env = WineEnvironment();
  RunToEnd(options, kPrefixTimeout);
}

// The reverse of SetUp: the prefix is stopped while its X server still runs, and the folder goes
// last because it holds the prefix and the X server's log.
void WineDesktop::TearDown() {
  LaunchOptions options;
  options.argv = {STAGEVIEW_WINE_SCRIPT, Prefix().string(), "--stop"};
  RunToEnd(options, kServerTimeout);
  x_.reset();
  std::filesystem::remove_all(scratch_);
}

// No debugger waiting for ever on a crash, no Mono or Gecko installer.
std::map<std::string, std::string> WineDesktop::WineEnvironment() const {
  // With Wine's own debug output off, a viewer's stderr can be checked for a single error line.
  return {{"WINEPREFIX", Prefix().string()},
          {"WINEDEBUG", "-all"},
          {"WINEDLLOVERRIDES", "winedbg.exe=d;mscoree=;mshtml="},
          {"DISPLAY", x_->DisplayName()}};
}

void WineWindowTest::SetUp() {
  scratch_ = sv::testing::MakeFreshFolder(std::filesystem::temp_directory_path().string());
  // The copy keeps its file name, and LaunchWindows starts "stageview.exe", so the variable must
  // name a file called that.
  const std::filesystem::path exe = Required("STAGEVIEW_WINDOWS_EXE");
  std::filesystem::create_directories(StageDir());
  std::filesystem::copy_file(exe, StageDir() / exe.filename());
  std::filesystem::copy_file(Required("STAGEVIEW_SHIPPED_FACE"), StageDir() / "ipag.ttf");
  sv::testing::CopyMedia(MediaDir().string());
  frames_ = std::make_unique<WindowDamage>(X().DisplayName());
  // Built from the copied media, so it has to follow CopyMedia.
  art_.emplace(MediaDir().string());
}

// Usable once WineDesktop::SetUp has run; before that there is no server to refer to.
XServer& WineWindowTest::X() { return desktop->X(); }

// Processes are destroyed before the folder they work in is removed. After a failure the folder
// stays, with the stderr files in it.
void WineWindowTest::TearDown() {
  processes_.clear();
  frames_.reset();
  if (HasFailure()) {
    std::cout << "scratch folder kept: " << scratch_.string() << "\n";
  } else {
    std::filesystem::remove_all(scratch_);
  }
}

// Call it before LinuxPicture if both viewers are to see the map: that method copies the media
// once, on its first call.
void WineWindowTest::WriteStage(const StageMap& map) { WriteStageMap((MediaDir() / "mapdata.txt").string(), map); }

ChildProcess& WineWindowTest::Launch(LaunchOptions options, const std::string& name) {
  options.stderrPath = (scratch_ / (name + "-" + std::to_string(processes_.size()) + ".err")).string();
  processes_.push_back(std::make_unique<ChildProcess>(options));
  stderrPaths_.push_back(options.stderrPath);
  return *processes_.back();
}

ChildProcess& WineWindowTest::LaunchWindows() {
  LaunchOptions options;
  options.argv = {std::string(kWineDir) + "/wine64", "stageview.exe"};
  options.workDir = StageDir().string();
  options.env = desktop->WineEnvironment();
  return Launch(options, "stageview.exe");
}

// Finds the process by its address, not its value. The file is read as it stands, so it may be
// incomplete while the viewer still runs.
std::string WineWindowTest::StderrOf(const ChildProcess& viewer) const {
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    if (processes_[i].get() == &viewer) return ReadWholeFile(stderrPaths_[i]);
  }
  throw std::logic_error("not a process of this test");
}

WindowId WineWindowTest::WaitForWindow(ChildProcess& viewer, const std::string& program) {
  std::optional<WindowId> window;
  // Also stops when the process has ended, so a viewer that fails at start is reported at once and
  // not after 15 seconds.
  PollUntil([&] { return (window = X().ViewableWindowOf(viewer.Pid())) || !viewer.Running(); }, kWindowTimeout);
  if (!window) {
    // A zero wait just asks for the status; none means the viewer still runs without a window.
    const auto status = viewer.WaitForExit(milliseconds{0});
    throw std::runtime_error(program + (status ? " ended with status " + std::to_string(*status) +
                                                     " before showing a window; stderr: " + StderrOf(viewer)
                                               : " showed no window"));
  }
  // Wine never takes the X focus itself: it is given, as to a window that
  // was clicked.
  RunXdotool({"windowfocus", "--sync", std::to_string(*window)});
  // Keys go to whichever window has the focus, so the server itself is asked before any are sent.
  if (!PollUntil([&] { return X().FocusedWindow() == *window; }, kFocusTimeout)) {
    throw std::runtime_error(program + "'s window did not take the focus");
  }
  return *window;
}

WineWindowTest::Running WineWindowTest::StartAtTitle() {
  ChildProcess& viewer = LaunchWindows();
  const WindowId window = WaitForWindow(viewer, "stageview.exe");
  // A window can be viewable before its first picture is drawn.
  if (!PollUntil([&] { return LooksLikeTitle(ClientPicture(window)); }, kShowTimeout)) {
    throw std::runtime_error("stageview.exe did not show the title");
  }
  // The process pointer does not own: it is valid until TearDown clears processes_.
  return {&viewer, window};
}

sv::RgbaImage WineWindowTest::ClientPicture(WindowId window) {
  auto shot = X().Capture(window);
  if (!shot) throw std::runtime_error("the window cannot be read");
  return ClientArea(*shot);
}

sv::RgbaImage WineWindowTest::LinuxPicture(bool mapView) {
  const std::filesystem::path dir = scratch_ / "linux";
  std::filesystem::create_directories(dir / "runtime");
  // The Linux viewer's instance lock wants a folder only its user can write to.
  chmod((dir / "runtime").c_str(), 0700);
  // Without options, copy takes the files directly in media but no subfolders.
  if (!std::filesystem::exists(dir / "media")) std::filesystem::copy(MediaDir(), dir / "media");
  LaunchOptions options;
  options.argv = {STAGEVIEW_BINARY};
  options.workDir = dir.string();
  options.env = {{"DISPLAY", X().DisplayName()},
                 {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                 {"SDL_VIDEODRIVER", "x11"},
                 {"WAYLAND_DISPLAY", ""}};
  ChildProcess& viewer = Launch(options, "stageview");
  const WindowId window = WaitForWindow(viewer, "stageview");
  // Takes the X window whole: unlike the one under Wine, no drawn frame is cut away.
  const auto capture = [&] {
    auto shot = X().Capture(window);
    if (!shot) throw std::runtime_error("the Linux viewer's window cannot be read");
    return std::move(*shot);
  };
  if (!PollUntil([&] { return LooksLikeTitle(capture()); }, kShowTimeout)) {
    throw std::runtime_error("the Linux viewer did not show the title");
  }
  if (mapView) {
    const StageMap map = ReadStageMap((dir / "media" / "mapdata.txt").string());
    if (!HoldKeyUntil(
            "z", [&] { return Art().Mismatches(capture(), map, 0).empty(); }, kShowTimeout)) {
      throw std::runtime_error("the Linux viewer did not show the stage");
    }
  }
  // Two captures alike: a whole frame, not one half presented.
  sv::RgbaImage picture = capture();
  // Compares each capture with the one before: for A, B, B the first round differs and keeps B,
  // the second ends. If the picture never settles, the last capture is used.
  PollUntil(
      [&] {
        sv::RgbaImage again = capture();
        const bool same = again.pixels == picture.pixels;
        picture = std::move(again);
        return same;
      },
      kShowTimeout);
  viewer.Stop();
  viewer.WaitForExit(kStopTimeout);
  return picture;
}

// `arguments` must not be empty: its first entry names the command in the error. A timeout fails
// like a non-zero status.
void WineWindowTest::RunXdotool(const std::vector<std::string>& arguments) {
  LaunchOptions options;
  options.argv = {"xdotool"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = {{"DISPLAY", X().DisplayName()}};
  ChildProcess xdotool(options);
  if (xdotool.WaitForExit(kXdotoolTimeout) != 0) throw std::runtime_error("xdotool " + arguments.at(0) + " failed");
}

// The key stays down on the shared X server after xdotool exits, so a KeyUp must follow.
void WineWindowTest::KeyDown(const std::string& key) { RunXdotool({"keydown", key}); }

void WineWindowTest::KeyUp(const std::string& key) { RunXdotool({"keyup", key}); }

void WineWindowTest::Tap(const std::string& key) {
  // As a person presses a key: long enough for a frame or two to see it.
  KeyDown(key);
  std::this_thread::sleep_for(milliseconds{100});
  KeyUp(key);
}

void WineWindowTest::MovePointerAway() { RunXdotool({"mousemove", "1023", "767"}); }

// `map` must match the map file on disk, since the picture is checked against it.
void WineWindowTest::EnterMapView(WindowId window, const StageMap& map) {
  if (!HoldKeyUntil(
          "z", [&] { return Art().Mismatches(ClientPicture(window), map, 0).empty(); }, kShowTimeout)) {
    throw std::runtime_error("Z did not bring up the stage at column 0");
  }
}

// Empty when no whole-column position matches, and also when several do, as with repeating
// columns, because the picture then cannot tell them apart.
std::optional<int> WineWindowTest::ScrollShown(WindowId window, const StageMap& map) {
  const auto scrolls = Art().ScrollsShown(ClientPicture(window), map);
  if (scrolls.size() != 1) return std::nullopt;
  return scrolls[0];
}

// Runs during static initialization, since GoogleTest wants environments added before the tests
// run. GoogleTest owns and deletes the object; `desktop` merely points to it.
[[maybe_unused]] ::testing::Environment* const kDesktop =
    ::testing::AddGlobalTestEnvironment(desktop = new WineDesktop);

}  // namespace e2e
