// Frame pacing on a clock, at the display's refresh rate. Presentation
// itself is not trusted to wait: over X shared memory it returns at once.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace sv {

class FramePacer {
 public:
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
  void Resynchronise(Uint64 now);

  Uint64 frequency_ = 1;
  Uint64 period_ = 1;
  Uint64 next_ = 0;  // 0: no frame shown yet
};

}  // namespace sv
