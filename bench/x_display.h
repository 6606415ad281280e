// A private X server (Xvfb) for the process benchmark and what the
// benchmark sees on it from outside the programs it runs: the window a
// program opens, each frame it presents (damage to that window), and a
// window of the benchmark's own that can take the focus away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

struct _XDisplay;

namespace sv::bench {

using Clock = std::chrono::steady_clock;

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
  void WatchNextWindow(int width, int height);
  bool HasWindow() const { return window_ != 0; }
  // When the watched window was first drawn to (its first presented frame).
  Clock::time_point FirstFrame() const { return firstFrame_; }
  // Updates of the watched window seen since it was created: one per
  // presented frame.
  long Frames() const { return frames_; }

  // Handles the server's events until `done` holds or `deadline` passes;
  // whether `done` held.
  bool RunUntil(Clock::time_point deadline, const std::function<bool()>& done = [] { return false; });

  // The colour (0xRRGGBB) the watched window shows at (x, y) now.
  unsigned long PixelAt(int x, int y);

  // Gives the input focus to the watched window, as a click on it would.
  void FocusWatchedWindow();
  // Maps a small window of the benchmark's own, away from the watched one,
  // and gives it the input focus.
  void FocusOwnWindow();

 private:
  void Handle();

  pid_t server_ = -1;
  std::string name_;
  _XDisplay* display_ = nullptr;
  int damageEventBase_ = 0;
  unsigned long damage_ = 0;
  unsigned long ownWindow_ = 0;
  int wantedWidth_ = 0;
  int wantedHeight_ = 0;
  unsigned long window_ = 0;
  int windowX_ = 0;
  int windowY_ = 0;
  Clock::time_point firstFrame_{};
  long frames_ = 0;
};

}  // namespace sv::bench
