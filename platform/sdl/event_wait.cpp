#include "platform/sdl/event_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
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

// Whether any readable one of `alsoWakeOn` (polled as the first of `fds`)
// has news. Each readable one is asked, so that each is emptied.
bool AnyNews(std::span<const WakeDescriptor> alsoWakeOn, const std::vector<pollfd>& fds) {
  bool news = false;
  for (std::size_t i = 0; i < alsoWakeOn.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const std::function<bool()>& takeNews = alsoWakeOn[i].takeNews;
    if (!takeNews || takeNews()) news = true;
  }
  return news;
}

}  // namespace

WaitEnd WaitForWindowEvents(SDL_Window* window, int timeoutMs, std::span<const WakeDescriptor> alsoWakeOn) {
  using Clock = std::chrono::steady_clock;
  const QuitSignalsHeldBack signals;
  if (EventsPending()) return WaitEnd::Window;
  std::vector<pollfd> fds;
  for (const WakeDescriptor& wake : alsoWakeOn) fds.push_back({wake.fd, POLLIN, 0});
  Display* display = XConnection(window);
  if (display == nullptr) {
    timeoutMs = timeoutMs < 0 ? kPollingSleepMs : std::clamp(timeoutMs, 0, kPollingSleepMs);
  } else if (XEventsQueued(display, QueuedAlready) > 0) {
    // Xlib may already hold events it read while doing something else.
    return WaitEnd::Window;
  } else {
    fds.push_back({ConnectionNumber(display), POLLIN, 0});
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (pollfd& fd : fds) fd.revents = 0;
    if (signals.Poll(fds, timeoutMs) == 0) return WaitEnd::Timeout;
    const bool window = fds.size() > alsoWakeOn.size() && fds.back().revents != 0;
    if (AnyNews(alsoWakeOn, fds)) return WaitEnd::Descriptor;
    // A signal, or the window: either is the caller's to see.
    if (window || std::none_of(fds.begin(), fds.end(), [](const pollfd& fd) { return fd.revents != 0; })) {
      return WaitEnd::Window;
    }
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeoutMs = static_cast<int>(std::max<long long>(left, 0));
    }
  }
}

}  // namespace sv
