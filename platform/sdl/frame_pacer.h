// Frame pacing on a clock, at the display's refresh rate. Presentation
// itself is not trusted to wait: over X shared memory it returns at once.
#pragma once

#include <cstdint>

namespace sv {

// Where the pacer reads the time and how it sleeps.
class PacerClock {
 public:
  virtual ~PacerClock() = default;
  // Counts of a steady counter, and how many of them make a second.
  virtual std::uint64_t Now() = 0;
  virtual std::uint64_t Frequency() = 0;
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// SDL's performance counter and SDL_Delay.
PacerClock& SdlPacerClock();

class FramePacer {
 public:
  explicit FramePacer(PacerClock& clock = SdlPacerClock()) : clock_(&clock) {}

  // Paces to `refreshRate` frames a second; 0 (unknown) counts as 60.
  void Start(int refreshRate);
  // Sleeps until the next tick of an absolute schedule. A frame more than
  // one period late starts a new schedule at once instead of rushing
  // through the missed ticks.
  void WaitForNextFrame();
  // The ticks that have come since the last frame was shown, each a frame
  // that was not drawn; the schedule moves past them, so the next frame is
  // shown at the next tick, as if they had all been shown.
  std::int64_t SkipPassedTicks();
  // More than one period behind (the loop was paused), starts a new
  // schedule now, as the next frame shown would.
  void Resynchronise();
  // One period in whole milliseconds.
  int PeriodMs() const;

 private:
  void Resynchronise(std::uint64_t now);

  PacerClock* clock_;
  std::uint64_t frequency_ = 1;
  std::uint64_t period_ = 1;
  std::uint64_t next_ = 0;  // 0: no frame shown yet
};

}  // namespace sv
