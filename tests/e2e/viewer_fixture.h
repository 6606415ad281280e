// The fixture of every real-window test: a scratch folder holding a copy of
// media/, a private X server and lock folder, the viewers started there, and
// a user's hands: keys held through xdotool, the focus, screenshots. Every
// wait is for something the viewer shows or answers, with a deadline; every
// process is ended by its id.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/stage_art.h"
#include "tests/e2e/window_damage.h"
#include "tests/e2e/x_server.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"

namespace e2e {

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The X server's screen, as Xvfb's -screen takes it.
  virtual std::string ScreenGeometry() const { return "1024x768x24"; }

  // The scratch folder the viewers run in, and its copy of media/.
  std::string WorkDir() const;
  std::string MediaDir() const;
  // This test's own scratch folder, removed when it passes.
  const std::filesystem::path& Scratch() const { return scratch_; }
  // Makes LaunchViewer start `binary` in `workDir` from now on, instead of
  // the built stageview beside the scratch copy of media/.
  void LaunchFrom(const std::string& binary, const std::filesystem::path& workDir);
  // Makes LaunchViewer start the viewer under `wrapper` (a tool with its
  // options, such as valgrind), with `env` added to its environment, and
  // every wait for the window or the stage `slowdown` times as long.
  void LaunchUnder(std::vector<std::string> wrapper, std::map<std::string, std::string> env, int slowdown);
  const StageMap& SampleMap() const { return sample_; }
  const StageArt& Art() const { return *art_; }
  XServer& X() { return *x_; }

  // Starts stageview in the scratch folder with this test's display and
  // lock folder; waits for nothing.
  ChildProcess& LaunchViewer();
  // The same for another program with the viewer's window: `argv` is the
  // program and its arguments; its standard output goes to `stdoutPath`.
  ChildProcess& Launch(const std::vector<std::string>& argv, const std::string& stdoutPath = "/dev/null");
  std::string StderrOf(const ChildProcess& viewer) const;
  // The viewer's mapped window, focused. Throws if it does not come, with
  // what the viewer wrote to stderr.
  WindowId WaitForWindow(ChildProcess& viewer);
  struct RunningViewer {
    ChildProcess* process;
    WindowId window;
  };
  // Launches a viewer and waits until its window shows the title.
  RunningViewer StartViewerAtTitle();
  // Starts `stagetool view OPTIONS... FILE` in the scratch folder, its
  // standard output going to `stdoutPath`, and waits for its window, focused.
  RunningViewer StartStageView(const std::string& file, std::vector<std::string> options = {},
                               const std::string& stdoutPath = "/dev/null");
  // Holds Z until `map` shows at column 0.
  void EnterMapView(WindowId window, const StageMap& map);

  // Throws when the window cannot be read.
  sv::RgbaImage Screenshot(WindowId window);
  // The one scroll position at which the window shows `map`, if any.
  std::optional<int> ScrollShown(WindowId window, const StageMap& map);
  // Whether the window comes to show `map` at `scroll` within a deadline.
  bool ComesToShow(WindowId window, const StageMap& map, int scroll);
  // Whether the window shows `map` at `scroll` now and in every frame it
  // presents over `span`.
  ::testing::AssertionResult KeepsShowing(WindowId window, const StageMap& map, int scroll, milliseconds span);

  // Frames `window` has presented, counted from the first call for it (the
  // count starts again when another window is asked about).
  long FramesShown(WindowId window);
  // The frame count behind FramesShown, to wait on frames as they come.
  WindowDamage& FrameWatch() { return *frames_; }
  // Waits until the viewer of `window` has read every event sent to it so
  // far and shown the frame that follows from them, if it draws one: it
  // answers a ping from its event pump, which comes after that frame.
  // Nothing to wait for once the window is gone.
  void TakeIn(WindowId window);
  // Waits until the viewer of `window`, having taken in everything sent
  // to it, sleeps in its wait for input: it presents nothing more until
  // something new comes. With `focusHandedOver`, first until SDL has handed
  // over the focus WaitForWindow gave: it does so at the first pump some
  // 200 ms after the change, and a viewer paused until then draws a frame
  // as it wakes.
  void WaitUntilAsleep(WindowId window, bool focusHandedOver = false);
  // The scroll position the view rests at after the last key release, once
  // the viewer sleeps. Throws if `map` does not show at a whole column.
  int SettledScroll(WindowId window, const StageMap& map);

  // Presses or releases `key` and waits until the focused viewer has taken
  // it in: its next look at the keys, in a frame or in its wait for a key,
  // sees the change.
  void KeyDown(const std::string& key);
  void KeyUp(const std::string& key);
  // A press and a release, each taken in, so that the next press is a new one.
  void Tap(const std::string& key);
  // Waits until the focused window has presented `frames` more frames;
  // false if it did not within the frames' deadline.
  bool PresentsFrames(long frames);
  // Holds `key` until the focused window has presented `frames` frames
  // after the press was taken in: each of them saw it held.
  void HoldKeyForFrames(const std::string& key, long frames);
  // Holds `key` until `done` holds or `timeout` has passed, then releases
  // it; true if `done` held.
  bool HoldKeyUntil(const std::string& key, const std::function<bool()>& done, milliseconds timeout);

  // With STAGEVIEW_SAVE_SCREENSHOTS=1, writes `shot` to docs/`name` in the
  // source tree, for the README.
  static void SaveForReadme(const sv::RgbaImage& shot, const std::string& name);

 private:
  void RunXdotool(const std::string& action, const std::string& key);
  // Counts the frames of `window` from now on, unless they are counted
  // already; false when there is no such window.
  bool Watch(WindowId window);
  pid_t PidOf(WindowId window);

  std::filesystem::path scratch_;
  // A wait on the viewer, stretched for a viewer run under a slow tool.
  milliseconds Patient(milliseconds timeout) const { return timeout * slowdown_; }

  std::string binary_ = STAGEVIEW_BINARY;
  std::filesystem::path workDir_;
  std::vector<std::string> wrapper_;
  std::map<std::string, std::string> extraEnv_;
  int slowdown_ = 1;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<WindowDamage> frames_;
  Clock::time_point focusedAt_{};
  std::optional<StageArt> art_;
  StageMap sample_;
  std::vector<std::unique_ptr<ChildProcess>> viewers_;
};

// Whether the title's white screen is up with its first line's magenta.
bool LooksLikeTitle(const sv::RgbaImage& shot);

// Whether `text` is the one line "stageview: ..." and mentions `detail`.
::testing::AssertionResult IsOneErrorLine(const std::string& text, const std::string& detail);

}  // namespace e2e
