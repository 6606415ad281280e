// Sleeping until the window system has something for us. SDL's own wait
// sends a wake-up message to the window through a second X connection for
// each event it sees; when the window is destroyed right after (a close, or
// the key that ends the Escape wait), the server can take the destroy first
// and Xlib ends the process on the resulting BadWindow. This wait sleeps on
// the connection itself and sends nothing.
#pragma once

#include <span>

struct SDL_Window;

namespace sv {

// Returns once an event may be waiting (then pump), one of `alsoWakeOn`
// (descriptors) is readable, a signal has come, or timeoutMs (-1: no
// limit) has passed. With no X connection (offscreen, tests) there is
// nothing to sleep on: it sleeps a few milliseconds at most.
void WaitForWindowEvents(SDL_Window* window, int timeoutMs, std::span<const int> alsoWakeOn = {});

}  // namespace sv
