// The parts of the kit that are the same on every backend.
#include "platform/kit.h"

namespace sv {

void Kit::WaitForKey() {
  if (PumpMessages() != 0) return;
  // Release phase: whatever was held when the wait began (Escape, most
  // likely) must let go first, so that it does not end the wait itself.
  while (IsAnyInputHeld()) {
    PauseForInput();
    if (PumpMessages() != 0) return;
  }
  if (PumpMessages() != 0) return;
  // Press phase.
  while (!IsAnyInputHeld()) {
    PauseForInput();
    if (PumpMessages() != 0) return;
  }
}

}  // namespace sv
