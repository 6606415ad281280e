// The parts of the kit that are the same on every backend.
#include "platform/kit.h"

#include <algorithm>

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

std::string NativePath(std::string_view storedPath) {
  std::string path(storedPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace sv
