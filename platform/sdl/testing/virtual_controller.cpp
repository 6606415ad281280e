// SDL's virtual joystick, declared a game controller so that SDL maps its
// buttons and axes the way a real one's are mapped.
#include "platform/sdl/testing/virtual_controller.h"

#include <SDL.h>

namespace sv::testing {

namespace {

SDL_Joystick* AsJoystick(void* joystick) { return static_cast<SDL_Joystick*>(joystick); }

}  // namespace

// Both failure paths leave joystick_ null and put SDL's reason in error_. Attached() goes by that
// pointer, so ask it before pressing anything.
VirtualController::VirtualController() {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = 2;
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_LEFTX) | (1u << SDL_CONTROLLER_AXIS_LEFTY);
  desc.nbuttons = static_cast<Uint16>(ButtonCount());
  // With 20 buttons this is 0xFFFFF, bits 0 to 19, one for each number SetButton takes.
  desc.button_mask = (1u << ButtonCount()) - 1;
  desc.name = "virtual test controller";
  deviceIndex_ = SDL_JoystickAttachVirtualEx(&desc);
  if (deviceIndex_ < 0) {
    error_ = SDL_GetError();
    return;
  }
  joystick_ = SDL_JoystickOpen(deviceIndex_);
  if (joystick_ == nullptr) {
    error_ = SDL_GetError();
    SDL_JoystickDetachVirtual(deviceIndex_);
  }
}

VirtualController::~VirtualController() {
  // A null joystick_ means the constructor attached nothing or has already detached the device.
  if (joystick_ == nullptr) return;
  SDL_JoystickClose(AsJoystick(joystick_));
  SDL_JoystickDetachVirtual(deviceIndex_);
}

// SDL numbers buttons from 0, so the touchpad's number equals the count of those before it.
int VirtualController::ButtonCount() { return SDL_CONTROLLER_BUTTON_TOUCHPAD; }

void VirtualController::SetButton(PadButton button, bool pressed) { SetButton(static_cast<int>(button), pressed); }

void VirtualController::SetButton(int number, bool pressed) {
  SDL_JoystickSetVirtualButton(AsJoystick(joystick_), number, pressed ? SDL_PRESSED : SDL_RELEASED);
}

void VirtualController::SetLeftStick(int x, int y) {
  // The cast does not clamp: 32768 would arrive as -32768, the opposite end.
  SDL_JoystickSetVirtualAxis(AsJoystick(joystick_), 0, static_cast<Sint16>(x));
  SDL_JoystickSetVirtualAxis(AsJoystick(joystick_), 1, static_cast<Sint16>(y));
}

}  // namespace sv::testing
