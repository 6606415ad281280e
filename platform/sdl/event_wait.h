// Sleeping until the window system has something for us. SDL's own wait
// sends a wake-up message to the window through a second X connection for
// each event it sees; when the window is destroyed right after (a close, or
// the key that ends the Escape wait), the server can take the destroy first
// and Xlib ends the process on the resulting BadWindow. This wait sleeps on
// the connection itself and sends nothing.
#pragma once

struct SDL_Window;

namespace sv {

// Returns once an event may be waiting (then pump), `wakeDescriptor` is
// readable (when it is not -1), or after timeoutMs. True when it returned
// for the descriptor. With controllers open, or with no X connection
// (offscreen, tests), it sleeps at most a few milliseconds, since their
// input has no descriptor to wait on.
bool WaitForWindowEvents(SDL_Window* window, int timeoutMs, int wakeDescriptor = -1);

}  // namespace sv
