// A private X server (Xvfb) for one test, and the Xlib calls through which the
// tests act as a user or a window manager would: find a window, focus it,
// read its pixels, close it, minimise it, put another window in front.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/png_image.h"
#include "tests/support/child_process.h"

struct _XDisplay;

namespace e2e {

using WindowId = unsigned long;  // an X window id, without Xlib's macros

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class XServer {
 public:
  // Starts Xvfb (1024 x 768, 24 bits unless `screen` says otherwise, as
  // Xvfb's -screen takes it) on a free display number and connects to it;
  // its own messages go to `logPath`. Throws when it does not come up.
  explicit XServer(const std::string& logPath, const std::string& screen = "1024x768x24");
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& DisplayName() const { return name_; }

  // The top-level window that process `pid` has mapped, if it has one.
  std::optional<WindowId> ViewableWindowOf(pid_t pid);
  // Every top-level window of `pid`, mapped or not.
  std::vector<WindowId> WindowsOf(pid_t pid);
  // Counts from now on the top-level windows anyone maps, even those gone
  // again by the time MapsCounted is asked.
  void CountMaps();
  int MapsCounted();
  WindowRect Geometry(WindowId window);
  // What the window shows, or nothing when it is not viewable.
  std::optional<sv::RgbaImage> Capture(WindowId window);

  // The window's title (WM_NAME); empty when it has none.
  std::string Caption(WindowId window);

  void Focus(WindowId window);
  WindowId FocusedWindow();
  // The message a window manager sends for the close box (WM_DELETE_WINDOW).
  void SendDeleteWindow(WindowId window);
  // What a window manager does to minimise a window and to restore it:
  // state properties, then unmap (map again).
  void Minimise(WindowId window);
  void Restore(WindowId window);
  // Moves a top-level window, as a window manager would on a drag, so that
  // several of them can be seen at once.
  void Move(WindowId window, int x, int y);

  // A small window of the test's own, mapped clear of `avoid`, to take the
  // focus away as a click on another program would.
  WindowId CreateOtherWindow(const WindowRect& avoid);
  // A white window of the test's own over `area`, leaving the focus where
  // it is; and the way to take it away again.
  WindowId CoverWith(const WindowRect& area);
  void DestroyOwnWindow(WindowId window);

 private:
  bool IsMapped(WindowId window);
  // A white window of the test's own at `place`, mapped.
  WindowId MapOwnWindow(const WindowRect& place);
  void Sync();

  std::string name_;
  std::unique_ptr<ChildProcess> xvfb_;
  _XDisplay* display_ = nullptr;
  int mapsCounted_ = 0;
};

}  // namespace e2e
