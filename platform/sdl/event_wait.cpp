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

void WaitForWindowEvents(SDL_Window* window, int timeoutMs) {
  if (EventsPending()) return;
  Display* display = XConnection(window);
  if (display == nullptr || SDL_NumJoysticks() > 0) {
    SDL_Delay(static_cast<Uint32>(std::clamp(timeoutMs, 0, kPollingSleepMs)));
    return;
  }
  // Xlib may already hold events it read while doing something else.
  if (XEventsQueued(display, QueuedAlready) > 0) return;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  // A signal (SIGTERM becomes a quit) ends the poll early: fine.
  poll(&connection, 1, timeoutMs);
}

}  // namespace sv
