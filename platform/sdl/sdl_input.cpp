// Key tables and input readings over SDL's state arrays.
#include "platform/sdl/sdl_input.h"

#include <algorithm>
#include <cstdlib>

#include "platform/kit.h"

namespace sv {

namespace {

// Turns SDL's key array, controller readings and mouse mask into pad bits or a plain yes or no.
// Nothing is kept between calls, so an answer is only as fresh as SDL's last pump or controller
// update. The pad functions look at a few fixed inputs, while the "any" functions scan them all,
// leaving out mode keys and small stick movements.
struct SetOneKey {
  int code;
  SDL_Scancode scancode;
};

// The 0x80 bit tells keys sharing a code apart: 0x4B is keypad 4, while 0x80 | 0x4B = 0xCB is the
// left arrow.
constexpr SetOneKey kSetOneKeys[] = {
    {0x01, SDL_SCANCODE_ESCAPE}, {0x1C, SDL_SCANCODE_RETURN}, {0x2C, SDL_SCANCODE_Z},    {0x2D, SDL_SCANCODE_X},
    {0x39, SDL_SCANCODE_SPACE},  {0x4B, SDL_SCANCODE_KP_4},   {0x4D, SDL_SCANCODE_KP_6}, {0xC8, SDL_SCANCODE_UP},
    {0xCB, SDL_SCANCODE_LEFT},   {0xCD, SDL_SCANCODE_RIGHT},  {0xD0, SDL_SCANCODE_DOWN},
};

// Keys that only switch a mode: holding one is no answer to "press a key".
constexpr SDL_Scancode kModeKeys[] = {
    SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_INTERNATIONAL2, SDL_SCANCODE_LANG3, SDL_SCANCODE_LANG4, SDL_SCANCODE_LANG5,
};

bool IsModeKey(int scancode) {
  return std::ranges::any_of(kModeKeys, [scancode](SDL_Scancode key) { return key == scancode; });
}

// Exactly 8192 either way still counts as centred, matching the strict comparisons in
// ControllerPadBits.
bool OffCentre(Sint16 axis) { return std::abs(static_cast<int>(axis)) > kStickDeadZone; }

}  // namespace

SDL_Scancode ScancodeFromSetOne(int code) {
  for (const SetOneKey& key : kSetOneKeys) {
    if (key.code == code) return key.scancode;
  }
  return SDL_SCANCODE_UNKNOWN;
}

// Left and right held together set both bits; choosing between them is left to the caller.
std::uint32_t KeyboardPadBits(const Uint8* keys) {
  std::uint32_t bits = 0;
  if (keys[SDL_SCANCODE_LEFT] || keys[SDL_SCANCODE_KP_4]) bits |= kPadLeft;
  if (keys[SDL_SCANCODE_RIGHT] || keys[SDL_SCANCODE_KP_6]) bits |= kPadRight;
  if (keys[SDL_SCANCODE_Z]) bits |= kPadButton1;
  return bits;
}

std::uint32_t ControllerPadBits(SDL_GameController* controller) {
  std::uint32_t bits = 0;
  const Sint16 x = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
  if (x < -kStickDeadZone) bits |= kPadLeft;
  if (x > kStickDeadZone) bits |= kPadRight;
  if (SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_A)) bits |= kPadButton1;
  return bits;
}

bool AnyKeyHeld(const Uint8* keys, int count) {
  for (int scancode = 0; scancode < count; ++scancode) {
    if (keys[scancode] && !IsModeKey(scancode)) return true;
  }
  return false;
}

// Wider than ControllerPadBits: a vertical push or a button other than A counts here though it
// gives no pad bit.
bool AnyControllerInputHeld(SDL_GameController* controller) {
  for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX; ++button) {
    if (SDL_GameControllerGetButton(controller, static_cast<SDL_GameControllerButton>(button))) return true;
  }
  return OffCentre(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX)) ||
         OffCentre(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
}

bool MouseButtonsCount(Uint32 buttons, bool pointerInWindow, bool windowActive) {
  return buttons != 0 && pointerInWindow && windowActive;
}

}  // namespace sv
