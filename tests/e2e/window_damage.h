// The frames a program presents to its window, seen from outside as X
// damage to that window, on a connection of their own: the window tests and
// the process benchmark count frames the same way, with no hook in the
// program. Also the round trip through the program's event pump that tells
// when it has read everything sent to it before.
#pragma once

#include <functional>
#include <string>

#include "tests/support/child_process.h"

struct _XDisplay;

namespace e2e {

class WindowDamage {
 public:
  // Connects to `displayName` and watches damage to the whole screen.
  // Throws when it cannot connect or the server has no DAMAGE extension.
  explicit WindowDamage(const std::string& displayName);
  ~WindowDamage();
  WindowDamage(const WindowDamage&) = delete;
  WindowDamage& operator=(const WindowDamage&) = delete;

  // Forgets the window watched so far: the next top-level window of
  // `width` x `height` to be created is watched from then on.
  void WatchNextWindow(int width, int height);
  // Watches a top-level window that exists already, counting from now;
  // false when there is no such window.
  bool WatchWindow(unsigned long window);
  unsigned long Watched() const { return window_; }
  // When the watched window was first drawn to (its first presented frame).
  Clock::time_point FirstFrame() const { return firstFrame_; }
  // When it was last drawn to.
  Clock::time_point LastFrame() const { return lastFrame_; }
  // Updates of the watched window seen since it was watched: one per
  // presented frame.
  long Frames() const { return frames_; }

  // Sends the watched window's owner a _NET_WM_PING, which SDL answers from
  // its event pump, after every event queued before it (key presses
  // included) and after the frame presented before that pump. True once
  // the answer is back, false when it does not come by `deadline` or the
  // window is gone.
  bool Ping(Clock::time_point deadline);

  // Handles the server's events until `done` holds or `deadline` passes;
  // whether `done` held.
  bool RunUntil(
      Clock::time_point deadline, const std::function<bool()>& done = [] { return false; });

 private:
  void Handle();

  _XDisplay* display_ = nullptr;
  int damageEventBase_ = 0;
  unsigned long damage_ = 0;
  int wantedWidth_ = 0;
  int wantedHeight_ = 0;
  unsigned long window_ = 0;
  int windowX_ = 0;
  int windowY_ = 0;
  Clock::time_point firstFrame_{};
  Clock::time_point lastFrame_{};
  long frames_ = 0;
  unsigned long wmProtocols_ = 0;
  unsigned long netWmPing_ = 0;
  long pingsSent_ = 0;
  long lastAnswer_ = 0;
};

}  // namespace e2e
