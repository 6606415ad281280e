// Sleeps whole milliseconds only: the remainder under a millisecond is not
// worth a busy wait, and the absolute schedule keeps the average rate exact.
#include "platform/sdl/frame_pacer.h"

#include <SDL.h>

namespace sv {

namespace {

// Keeps a schedule in clock counts. next_ holds the coming tick, and waiting or skipping moves it
// on by whole periods, so one late wake-up does not push later ticks back. Start must run first,
// as it sets the frequency and period the rest work from.
constexpr int kFallbackRefreshRate = 60;

class SdlClock : public PacerClock {
 public:
  std::uint64_t Now() override { return SDL_GetPerformanceCounter(); }
  std::uint64_t Frequency() override { return SDL_GetPerformanceFrequency(); }
  void SleepMs(std::uint32_t ms) override { SDL_Delay(ms); }
};

}  // namespace

PacerClock& SdlPacerClock() {
  static SdlClock clock;
  return clock;
}

void FramePacer::Start(int refreshRate) {
  frequency_ = clock_->Frequency();
  period_ = frequency_ / static_cast<std::uint64_t>(refreshRate > 0 ? refreshRate : kFallbackRefreshRate);
  next_ = 0;
}

void FramePacer::Resynchronise(std::uint64_t now) {
  // A frame exactly one period late still keeps the old schedule.
  if (next_ == 0 || now > next_ + period_) next_ = now;
}

void FramePacer::Resynchronise() {
  if (next_ != 0) Resynchronise(clock_->Now());
}

void FramePacer::WaitForNextFrame() {
  const std::uint64_t now = clock_->Now();
  Resynchronise(now);
  if (now < next_) {
    const std::uint64_t wholeMs = (next_ - now) * 1000 / frequency_;
    if (wholeMs > 0) clock_->SleepMs(static_cast<std::uint32_t>(wholeMs));
  }
  next_ += period_;
}

std::int64_t FramePacer::SkipPassedTicks() {
  const std::uint64_t now = clock_->Now();
  if (next_ == 0 || now < next_) return 0;
  // The tick at next_ counts too, hence the 1: with a period of 100, next_ at 1000 and now at
  // 1250, 3 ticks have passed and next_ becomes 1300.
  const std::uint64_t passed = (now - next_) / period_ + 1;
  next_ += passed * period_;
  return static_cast<std::int64_t>(passed);
}

int FramePacer::PeriodMs() const { return static_cast<int>(period_ * 1000 / frequency_); }

}  // namespace sv
