// Sleeps whole milliseconds only: the remainder under a millisecond is not
// worth a busy wait, and the absolute schedule keeps the average rate exact.
#include "platform/sdl/frame_pacer.h"

namespace sv {

namespace {

constexpr int kFallbackRefreshRate = 60;

}  // namespace

void FramePacer::Start(int refreshRate) {
  frequency_ = SDL_GetPerformanceFrequency();
  period_ = frequency_ / static_cast<Uint64>(refreshRate > 0 ? refreshRate : kFallbackRefreshRate);
  next_ = 0;
}

void FramePacer::WaitForNextFrame() {
  const Uint64 now = SDL_GetPerformanceCounter();
  if (next_ == 0 || now > next_ + period_) {
    next_ = now;
  } else if (now < next_) {
    const Uint64 wholeMs = (next_ - now) * 1000 / frequency_;
    if (wholeMs > 0) SDL_Delay(static_cast<Uint32>(wholeMs));
  }
  next_ += period_;
}

}  // namespace sv
