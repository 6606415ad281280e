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

void FramePacer::Resynchronise(Uint64 now) {
  if (next_ == 0 || now > next_ + period_) next_ = now;
}

void FramePacer::Resynchronise() {
  if (next_ != 0) Resynchronise(SDL_GetPerformanceCounter());
}

void FramePacer::WaitForNextFrame() {
  const Uint64 now = SDL_GetPerformanceCounter();
  Resynchronise(now);
  if (now < next_) {
    const Uint64 wholeMs = (next_ - now) * 1000 / frequency_;
    if (wholeMs > 0) SDL_Delay(static_cast<Uint32>(wholeMs));
  }
  next_ += period_;
}

std::int64_t FramePacer::SkipPassedTicks() {
  const Uint64 now = SDL_GetPerformanceCounter();
  if (next_ == 0 || now < next_) return 0;
  const Uint64 passed = (now - next_) / period_ + 1;
  next_ += passed * period_;
  return static_cast<std::int64_t>(passed);
}

int FramePacer::PeriodMs() const { return static_cast<int>(period_ * 1000 / frequency_); }

}  // namespace sv
