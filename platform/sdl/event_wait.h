// Sleeping until the window system has something for us, with no wake-ups
// while nothing comes: on X on the connection itself (event_wait_posix.cpp),
// on Windows in the message loop (event_wait_windows.cpp).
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
// POSIX only: the services that give one are not built on Windows.
struct WakeDescriptor {
  int fd = -1;
  std::function<bool()> takeNews;
};

// Returns once an event may be waiting, one of `alsoWakeOn` has news, a
// signal has come, or timeoutMs (-1: no limit) has passed. With no window
// system to sleep on (offscreen, tests) it sleeps a few milliseconds at
// most.
WaitEnd WaitForWindowEvents(SDL_Window* window, int timeoutMs, std::span<const WakeDescriptor> alsoWakeOn = {});

}  // namespace sv
