// The in-memory kit with its loaded images open to a test's eyes.
#pragma once

#include "platform/canvas_kit.h"

namespace sv::testing {

class InspectableKit : public CanvasKit {
 public:
  using CanvasKit::FindImage;
};

}  // namespace sv::testing
