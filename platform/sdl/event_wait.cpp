#include "platform/sdl/event_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <vector>

namespace sv {

namespace {

// Drivers without a connection are read by polling.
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

// SDL turns SIGINT and SIGTERM into a quit event at its next pump. Held
// back from the check for events until the poll takes them, one that comes
// in between still ends the poll instead of waiting for the next event.
class QuitSignalsHeldBack {
 public:
  QuitSignalsHeldBack() {
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit, &before_);
  }
  ~QuitSignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  QuitSignalsHeldBack(const QuitSignalsHeldBack&) = delete;
  QuitSignalsHeldBack& operator=(const QuitSignalsHeldBack&) = delete;

  // poll, taking the held signals meanwhile; its result.
  int Poll(std::vector<pollfd>& fds, int timeoutMs) const {
    timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    return ppoll(fds.data(), fds.size(), timeoutMs < 0 ? nullptr : &timeout, &before_);
  }

 private:
  sigset_t before_;
};

}  // namespace

WaitEnd WaitForWindowEvents(SDL_Window* window, int timeoutMs, std::span<const int> alsoWakeOn) {
  const QuitSignalsHeldBack signals;
  if (EventsPending()) return WaitEnd::Window;
  std::vector<pollfd> fds;
  for (const int fd : alsoWakeOn) fds.push_back({fd, POLLIN, 0});
  Display* display = XConnection(window);
  if (display == nullptr) {
    timeoutMs = timeoutMs < 0 ? kPollingSleepMs : std::clamp(timeoutMs, 0, kPollingSleepMs);
  } else if (XEventsQueued(display, QueuedAlready) > 0) {
    // Xlib may already hold events it read while doing something else.
    return WaitEnd::Window;
  } else {
    fds.push_back({ConnectionNumber(display), POLLIN, 0});
  }
  if (signals.Poll(fds, timeoutMs) == 0) return WaitEnd::Timeout;
  const bool descriptor = std::any_of(fds.begin(), fds.begin() + static_cast<std::ptrdiff_t>(alsoWakeOn.size()),
                                      [](const pollfd& fd) { return (fd.revents & POLLIN) != 0; });
  return descriptor ? WaitEnd::Descriptor : WaitEnd::Window;
}

}  // namespace sv
