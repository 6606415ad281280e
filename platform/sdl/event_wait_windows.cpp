// Sleeps in the thread's message queue, and after each message looks for
// events as the caller's pump does, controllers included, so that the
// message of a controller plugged in ends the wait: SDL's own wait, with
// controllers left to the caller, would sleep on through it. No descriptor
// is waited on here.
#include "platform/sdl/event_wait.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

#include <algorithm>
#include <chrono>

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

// Controllers are read as the caller's pump reads them (SDL does not update
// them itself).
bool EventsPending() {
  SDL_GameControllerUpdate();
  SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0;
}

// Takes the next message of the thread and hands it to its window, as
// SDL's pump would; false once `timeoutMs` (-1: no limit) passed first.
bool HandleNextMessage(int timeoutMs) {
  if (timeoutMs == 0) return false;
  const UINT_PTR timer = timeoutMs > 0 ? SetTimer(nullptr, 0, static_cast<UINT>(timeoutMs), nullptr) : 0;
  MSG message;
  const BOOL got = GetMessageW(&message, nullptr, 0, 0);
  if (timer != 0) KillTimer(nullptr, timer);
  if (got == -1) return false;
  if (timer != 0 && message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) return false;
  if (got != 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace

WaitEnd WaitForWindowEvents(SDL_Window* window, int timeoutMs, std::span<const WakeDescriptor> /*alsoWakeOn*/) {
  if (EventsPending()) return WaitEnd::Window;
  if (!HasMessageLoop(window)) {
    timeoutMs = timeoutMs < 0 ? kPollingSleepMs : std::clamp(timeoutMs, 0, kPollingSleepMs);
    return SDL_WaitEventTimeout(nullptr, timeoutMs) != 0 ? WaitEnd::Window : WaitEnd::Timeout;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (timeoutMs >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeoutMs = static_cast<int>(std::max<long long>(left, 0));
    }
    if (!HandleNextMessage(timeoutMs)) return WaitEnd::Timeout;
    if (EventsPending()) return WaitEnd::Window;
  }
}

}  // namespace sv
