// Sleeping until the window system has something for us. SDL's own wait
// sends a wake-up message to the window through a second X connection for
// each event it sees; when the window is destroyed right after (a close, or
// the key that ends the Escape wait), the server can take the destroy first
// and Xlib ends the process on the resulting BadWindow. This wait sleeps on
// the connection itself and sends nothing.
#pragma once

#include <functional>
#include <span>

struct SDL_Window;

namespace sv {

// Why a wait for window events ended.
enum class WaitEnd {
  Timeout,     // nothing came
  Window,      // an event may be waiting (then pump), or a signal came
  Descriptor,  // one of the caller's descriptors is readable
};

// A descriptor the wait sleeps on beside the window. When it is readable,
// `takeNews` takes what waits on it there and then, and says whether any
// of it is for the caller: while none is, the wait goes on, so that a busy
// descriptor (a watched folder where other files change, a socket flooded
// with connections) wakes nobody. Without `takeNews`, readable is news.
struct WakeDescriptor {
  int fd = -1;
  std::function<bool()> takeNews;
};

// Returns once an event may be waiting, one of `alsoWakeOn` has news, a
// signal has come, or timeoutMs (-1: no limit) has passed. With no X
// connection (offscreen, tests) there is nothing else to sleep on: it
// sleeps a few milliseconds at most.
WaitEnd WaitForWindowEvents(SDL_Window* window, int timeoutMs, std::span<const WakeDescriptor> alsoWakeOn = {});

}  // namespace sv
