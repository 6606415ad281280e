// X11 and Wayland.
#include "platform/sdl/window_system.h"

#include <cstdlib>
#include <cstring>

namespace sv {

namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

// The viewer reads key states and never takes text, yet SDL opens an X
// input method, which parses the locale's compose table: thousands of
// lines, most of the time a window takes to open. An empty table leaves
// the keys as they are.
void PrepareWindowSystem() { setenv("XCOMPOSEFILE", "/dev/null", 1); }

bool DriverShowsAWindow(const char* driver) {
  return driver != nullptr && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
}

std::string NoDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")
             ? "no display: the one that DISPLAY or WAYLAND_DISPLAY names cannot be reached"
             : "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
}

// SDL's X11 driver may hold a focus change back for 200 ms (it does so
// after a display mode change) and hand it over only at a pump after that.
int DeferredFocusMs() { return 250; }

}  // namespace sv
