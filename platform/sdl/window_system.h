// What the SDL kit does differently on each window system: X11 and Wayland
// (window_system_posix.cpp), Windows' own (window_system_windows.cpp).
#pragma once

#include <string>

namespace sv {

// Settings made before SDL starts its video.
void PrepareWindowSystem();

// Whether SDL's video driver `driver` shows a window a person sees, as
// the offscreen and dummy drivers do not.
bool DriverShowsAWindow(const char* driver);

// Why no window can be shown when the driver shows none, in one line.
std::string NoDisplay();

// How long a paused wait sleeps at most after anything came from the
// window system, to see a focus change that SDL hands over late; -1 when
// it hands every change over at once.
int DeferredFocusMs();

}  // namespace sv
