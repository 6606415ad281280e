// Reading the keyboard, game controllers and mouse state that SDL keeps
// up to date while events are pumped.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace sv {

// How far (of 32767) the left stick must leave the centre to count as a
// direction: a quarter of its travel, so a worn stick resting slightly off
// centre does not scroll and a deliberate push always does.
inline constexpr Sint16 kStickDeadZone = 8192;

// The SDL scancode of a PC keyboard scan code (set 1, with 0xE0-prefixed
// keys as 0x80 | code); SDL_SCANCODE_UNKNOWN for codes the kit does not know.
SDL_Scancode ScancodeFromSetOne(int code);

// Pad bits from the keyboard: arrows or keypad 4/6, and Z.
std::uint32_t KeyboardPadBits(const Uint8* keys);
// Pad bits from a controller: left stick horizontal, and button A.
std::uint32_t ControllerPadBits(SDL_GameController* controller);

// Any key held but the lock and input-method keys (Caps Lock, Kana, Kanji).
bool AnyKeyHeld(const Uint8* keys, int count);
// Any button held, or the left stick off centre.
bool AnyControllerInputHeld(SDL_GameController* controller);
// Whether the mouse `buttons` (SDL_GetMouseState's mask) count as input: only
// over the window while it is active, since a click elsewhere belongs to
// another program.
bool MouseButtonsCount(Uint32 buttons, bool pointerInWindow, bool windowActive);

}  // namespace sv
