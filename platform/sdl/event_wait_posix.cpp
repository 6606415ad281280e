// SDL's own wait sends a wake-up message to the window through a second X
// connection for each event it sees; when the window is destroyed right
// after (a close, or the key that ends the Escape wait), the server can
// take the destroy first and Xlib ends the process on the resulting
// BadWindow. This wait sleeps on the connection itself and sends nothing.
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
// A descriptor that was readable with no news is left out of the poll this
// long: a busy one (a folder where another file is written every
// millisecond) then wakes the process ten times a second, each time for
// everything that came meanwhile, not once an event. News waits as long.
constexpr auto kBusySettle = std::chrono::milliseconds(100);

// The X connection of `window`, or null on any other driver.
Display* XConnection(SDL_Window* window) {
  if (window == nullptr) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

// Controllers are read as the caller's pump reads them (SDL does not update
// them itself).
bool EventsPending() {
  SDL_GameControllerUpdate();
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
// has news. Each readable one is asked, so that each is emptied; one with
// none is left out of the poll (its fd negative) until `settled`.
bool AnyNews(std::span<const WakeDescriptor> alsoWakeOn, std::vector<pollfd>& fds,
             std::vector<std::chrono::steady_clock::time_point>& settled) {
  bool news = false;
  for (std::size_t i = 0; i < alsoWakeOn.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const std::function<bool()>& takeNews = alsoWakeOn[i].takeNews;
    if (!takeNews || takeNews()) {
      news = true;
    } else {
      fds[i].fd = -1;
      settled[i] = std::chrono::steady_clock::now() + kBusySettle;
    }
  }
  return news;
}

// Puts back in the poll the descriptors whose settling is over; the
// milliseconds until the next one's is, or -1 when none is left out.
int PutBackSettled(std::span<const WakeDescriptor> alsoWakeOn, std::vector<pollfd>& fds,
                   const std::vector<std::chrono::steady_clock::time_point>& settled) {
  const auto now = std::chrono::steady_clock::now();
  int nextMs = -1;
  for (std::size_t i = 0; i < alsoWakeOn.size(); ++i) {
    if (fds[i].fd >= 0) continue;
    if (now >= settled[i]) {
      fds[i].fd = alsoWakeOn[i].fd;
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(settled[i] - now).count();
    nextMs = nextMs < 0 ? static_cast<int>(left) : std::min(nextMs, static_cast<int>(left));
  }
  return nextMs;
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
  const bool limited = timeoutMs >= 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<Clock::time_point> settled(alsoWakeOn.size());
  for (;;) {
    if (limited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeoutMs = static_cast<int>(std::max<long long>(left, 0));
    }
    for (pollfd& fd : fds) fd.revents = 0;
    const int settleMs = PutBackSettled(alsoWakeOn, fds, settled);
    const bool settling = settleMs >= 0 && (!limited || settleMs < timeoutMs);
    if (signals.Poll(fds, settling ? settleMs : timeoutMs) == 0) {
      if (settling) continue;
      return WaitEnd::Timeout;
    }
    const bool window = fds.size() > alsoWakeOn.size() && fds.back().revents != 0;
    if (AnyNews(alsoWakeOn, fds, settled)) return WaitEnd::Descriptor;
    // A signal, or the window: either is the caller's to see.
    if (window || std::none_of(fds.begin(), fds.end(), [](const pollfd& fd) { return fd.revents != 0; })) {
      return WaitEnd::Window;
    }
  }
}

}  // namespace sv
