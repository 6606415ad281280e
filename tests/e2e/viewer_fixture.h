// The fixture of every real-window test: a scratch folder holding a copy of
// media/, a private X server and lock folder, the viewers started there, and
// a user's hands: keys held through xdotool, the focus, screenshots. Every
// wait polls with a deadline; every process is ended by its id.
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
#include "tests/e2e/x_server.h"
#include "tests/support/child_process.h"
#include "tests/support/poll_until.h"

namespace e2e {

// How long a person holds a key at the least: several frames, so the
// viewer's once-a-frame poll cannot miss it.
inline constexpr milliseconds kKeyHold{150};

class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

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
  // program and its arguments.
  ChildProcess& Launch(const std::vector<std::string>& argv);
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
  // Holds Z until `map` shows at column 0.
  void EnterMapView(WindowId window, const StageMap& map);

  // Throws when the window cannot be read.
  sv::RgbaImage Screenshot(WindowId window);
  // The one scroll position at which the window shows `map`, if any.
  std::optional<int> ScrollShown(WindowId window, const StageMap& map);
  // The scroll position once the view has stopped moving. Throws if `map`
  // does not show, or the view does not settle.
  int SettledScroll(WindowId window, const StageMap& map);

  void KeyDown(const std::string& key);
  void KeyUp(const std::string& key);
  // Each release lasts kKeyHold too, so that the next press is a new one.
  void Tap(const std::string& key);
  void HoldKeyFor(const std::string& key, milliseconds duration);
  // Holds `key` for at least kKeyHold, until `done` holds or `timeout` has
  // passed, then releases it; true if `done` held.
  bool HoldKeyUntil(const std::string& key, const std::function<bool()>& done, milliseconds timeout);

  // With STAGEVIEW_SAVE_SCREENSHOTS=1, writes `shot` to docs/`name` in the
  // source tree, for the README.
  void SaveForReadme(const sv::RgbaImage& shot, const std::string& name);

 private:
  void RunXdotool(const std::string& action, const std::string& key);
  void Release(const std::string& key);

  std::filesystem::path scratch_;
  // A wait on the viewer, stretched for a viewer run under a slow tool.
  milliseconds Patient(milliseconds timeout) const { return timeout * slowdown_; }

  std::string binary_ = STAGEVIEW_BINARY;
  std::filesystem::path workDir_;
  std::vector<std::string> wrapper_;
  std::map<std::string, std::string> extraEnv_;
  int slowdown_ = 1;
  std::unique_ptr<XServer> x_;
  std::optional<StageArt> art_;
  StageMap sample_;
  std::vector<std::unique_ptr<ChildProcess>> viewers_;
};

// Whether `text` is the one line "stageview: ..." and mentions `detail`.
::testing::AssertionResult IsOneErrorLine(const std::string& text, const std::string& detail);

}  // namespace e2e
