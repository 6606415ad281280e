// The Windows viewer as a person meets it on Wine: stageview.exe started in
// a stage folder laid out as the zip lays it out, in a Wine prefix of the
// test program's own, on an X server of each test's own; its window found,
// focused, read and driven with held keys. And the Linux viewer on the same
// X server, whose picture the Windows one must equal pixel for pixel.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/stage_art.h"
#include "tests/e2e/window_damage.h"
#include "tests/e2e/x_server.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"

namespace e2e {

// Wine draws the window's frame itself: its X window is this size, with the
// 800 x 300 client area at this offset.
inline constexpr int kWineFrameWidth = 806;
inline constexpr int kWineFrameHeight = 325;
inline constexpr int kClientLeft = 3;
inline constexpr int kClientTop = 22;

// The client area of a capture of Wine's framed window. Throws when the
// capture is not of a framed 800 x 300 window.
sv::RgbaImage ClientArea(const sv::RgbaImage& frame);

// Pixels that differ between two pictures of one size, described for a
// failure message: how many, and the first.
::testing::AssertionResult SamePixels(const sv::RgbaImage& expected, const sv::RgbaImage& actual);

// What every test of the program shares, made once since it takes some
// seconds: an X server, and a Wine prefix whose server and services run on
// it until the program ends.
class WineDesktop : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  XServer& X() { return *x_; }
  const std::filesystem::path& Scratch() const { return scratch_; }
  std::filesystem::path Prefix() const { return scratch_ / "prefix"; }
  // The environment of a Wine program of the prefix on this X server.
  std::map<std::string, std::string> WineEnvironment() const;

 private:
  std::filesystem::path scratch_;
  std::unique_ptr<XServer> x_;
};

class WineWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The stage folder: stageview.exe, the face shipped beside it and a copy
  // of media/.
  std::filesystem::path StageDir() const { return scratch_ / "stage"; }
  std::filesystem::path MediaDir() const { return StageDir() / "media"; }
  // Writes `map` as the map file the Windows and the Linux viewer both read.
  void WriteStage(const StageMap& map);
  static XServer& X();
  const StageArt& Art() const { return *art_; }
  WindowDamage& Frames() { return *frames_; }

  struct Running {
    ChildProcess* process;
    WindowId window;
  };
  // Starts stageview.exe in the stage folder; waits for nothing.
  ChildProcess& LaunchWindows();
  // Starts it and waits until its client area shows the title, focused.
  Running StartAtTitle();
  std::string StderrOf(const ChildProcess& viewer) const;
  // The 800 x 300 client area of a Windows viewer's window.
  static sv::RgbaImage ClientPicture(WindowId window);

  // What the Linux viewer shows, in a stage folder of its own with the same
  // media: the title, or after Z the map at column 0. Its run ends here.
  sv::RgbaImage LinuxPicture(bool mapView);

  // Keys held down and let go on the focused window, as xdotool sends them.
  static void KeyDown(const std::string& key);
  static void KeyUp(const std::string& key);
  // Holds `key` until `done` holds or a deadline passes; whether it held.
  template <typename Predicate>
  static bool HoldKeyUntil(const std::string& key, Predicate done, milliseconds timeout);
  static void Tap(const std::string& key);
  // Off the window, to a corner of the screen.
  static void MovePointerAway();
  // Holds Z until the window shows `map` at column 0; throws if it does not.
  void EnterMapView(WindowId window, const StageMap& map);
  // The one scroll position whose picture the window shows, if any.
  std::optional<int> ScrollShown(WindowId window, const StageMap& map);

 private:
  static void RunXdotool(const std::vector<std::string>& arguments);
  WindowId WaitForWindow(ChildProcess& viewer, const std::string& program);
  ChildProcess& Launch(LaunchOptions options, const std::string& name);

  std::filesystem::path scratch_;
  std::unique_ptr<WindowDamage> frames_;
  std::optional<StageArt> art_;
  std::vector<std::unique_ptr<ChildProcess>> processes_;
  std::vector<std::string> stderrPaths_;
};

template <typename Predicate>
bool WineWindowTest::HoldKeyUntil(const std::string& key, Predicate done, milliseconds timeout) {
  KeyDown(key);
  const bool met = PollUntil(done, timeout);
  KeyUp(key);
  return met;
}

}  // namespace e2e
