#include "platform/sdl/event_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <algorithm>

namespace sv {

namespace {

// Controllers and drivers without a connection are read by polling.
constexpr int kPollingSleepMs = 10;

// The X connection of `window`, or null on any other driver.
Display* XConnection(SDL_Window* window) {
  if (window == nullptr) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

bool EventsPending() {
  SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

}  // namespace

bool WaitForWindowEvents(SDL_Window* window, int timeoutMs, int wakeDescriptor) {
  if (EventsPending()) return false;
  // poll() passes over a negative descriptor.
  pollfd wait[2] = {{wakeDescriptor, POLLIN, 0}, {-1, POLLIN, 0}};
  Display* display = XConnection(window);
  if (display == nullptr || SDL_NumJoysticks() > 0) {
    timeoutMs = std::clamp(timeoutMs, 0, kPollingSleepMs);
  } else if (XEventsQueued(display, QueuedAlready) > 0) {
    // Xlib may already hold events it read while doing something else.
    return false;
  } else {
    wait[1].fd = ConnectionNumber(display);
  }
  // A signal (SIGTERM becomes a quit) ends the poll early: fine.
  poll(wait, 2, timeoutMs);
  return (wait[0].revents & POLLIN) != 0;
}

}  // namespace sv
