// SDL's own wait blocks in the thread's message loop and posts its wake-up
// to the window's own queue, so it wakes for input only and never races a
// window being destroyed. No descriptor is waited on here.
#include "platform/sdl/event_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>

namespace sv {

namespace {

// Drivers without a message loop (offscreen, in the tests) are read by
// polling.
constexpr int kPollingSleepMs = 10;

bool HasMessageLoop(SDL_Window* window) {
  if (window == nullptr) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_WINDOWS;
}

bool EventsPending() {
  SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

}  // namespace

WaitEnd WaitForWindowEvents(SDL_Window* window, int timeoutMs, std::span<const WakeDescriptor> /*alsoWakeOn*/) {
  if (EventsPending()) return WaitEnd::Window;
  if (!HasMessageLoop(window)) {
    timeoutMs = timeoutMs < 0 ? kPollingSleepMs : std::clamp(timeoutMs, 0, kPollingSleepMs);
  }
  // With no event to fill in, SDL leaves the one that came in the queue.
  const int came = timeoutMs < 0 ? SDL_WaitEvent(nullptr) : SDL_WaitEventTimeout(nullptr, timeoutMs);
  return came != 0 ? WaitEnd::Window : WaitEnd::Timeout;
}

}  // namespace sv
