// The six sprites loaded at start-up, and the chip table that picks the
// image for each map character.
#pragma once

#include <array>

#include "platform/kit.h"

namespace sv {

inline constexpr int kChipSlots = 10;
inline constexpr int kSpritePixels = 50;  // the artwork, and each cell of a character sheet, is 50 x 50

struct SpriteSet {
  // Slot k is the image of map character '0' + k; 0 for an empty slot.
  std::array<ImageHandle, kChipSlots> ChipTable{};
  ImageHandle Chara01Image = kNoImage;
  ImageHandle KnifeImage = kNoImage;
  ImageHandle BulletImage = kNoImage;
};

// Loads all six images in order and fills the chip table; false at the first
// failure, with the later files not tried.
bool LoadSprites(Kit& kit, SpriteSet& sprites);

// The image a map byte shows: its chip slot for a digit, no image otherwise.
ImageHandle ChipImageFor(const SpriteSet& sprites, unsigned char mapByte);

}  // namespace sv
