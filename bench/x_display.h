// A private X server (Xvfb) for the process benchmark and what the
// benchmark sees on it from outside the programs it runs: the window a
// program opens, each frame it presents (damage to that window), and a
// window of the benchmark's own that can take the focus away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/e2e/window_damage.h"

struct _XDisplay;

namespace sv::bench {

using Clock = e2e::Clock;

class XDisplay {
 public:
  // Starts Xvfb on a free display number and connects to it, watching
  // every window's damage. Throws when it does not come up.
  XDisplay(int width, int height);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  const std::string& Name() const { return name_; }

  // Forgets the window watched so far: the next top-level window of
  // `width` x `height` to be created is watched from then on.
  void WatchNextWindow(int width, int height) { damage_->WatchNextWindow(width, height); }
  bool HasWindow() const { return damage_->Watched() != 0; }
  // When the watched window was first and last drawn to.
  Clock::time_point FirstFrame() const { return damage_->FirstFrame(); }
  Clock::time_point LastFrame() const { return damage_->LastFrame(); }
  // Updates of the watched window seen since it was created: one per
  // presented frame.
  long Frames() const { return damage_->Frames(); }

  // Handles the server's events until `done` holds or `deadline` passes;
  // whether `done` held.
  bool RunUntil(
      Clock::time_point deadline, const std::function<bool()>& done = [] { return false; }) {
    return damage_->RunUntil(deadline, done);
  }

  // The colour (0xRRGGBB) the watched window shows at (x, y) now.
  unsigned long PixelAt(int x, int y);

  // Gives the input focus to the watched window, as a click on it would.
  void FocusWatchedWindow();
  // Maps a small window of the benchmark's own, away from the watched one,
  // and gives it the input focus.
  void FocusOwnWindow();
  // Presses or releases the key `keysym` (an X key name such as "z") as
  // the keyboard would, through XTest.
  void SendKey(const char* keysym, bool pressed);

 private:
  pid_t server_ = -1;
  std::string name_;
  _XDisplay* display_ = nullptr;
  std::unique_ptr<e2e::WindowDamage> damage_;
  unsigned long ownWindow_ = 0;
};

}  // namespace sv::bench
