// Windows' own window system, which is always there.
#include "platform/sdl/window_system.h"

#include <cstring>

namespace sv {

void PrepareWindowSystem() {}

bool DriverShowsAWindow(const char* driver) { return driver != nullptr && std::strcmp(driver, "windows") == 0; }

std::string NoDisplay() { return "no display: Windows' video driver cannot be started"; }

// Focus changes come as the window's messages, each at once.
int DeferredFocusMs() { return -1; }

}  // namespace sv
