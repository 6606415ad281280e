// Loading the sprite set: character sheets are two 50 x 50 cells side by
// side, of which the left one is kept.
#include "sprites/sprite_set.h"

namespace sv {

namespace {

// Keeps the left cell of a two-cell character sheet; false if it fails.
bool LoadFirstCell(Kit& kit, const char* path, ImageHandle& firstCell) {
  ImageHandle cells[10] = {};
  if (kit.LoadImageCells(path, 2, 2, 1, kSpritePixels, kSpritePixels, cells) == kFailed) return false;
  firstCell = cells[0];
  return true;
}

}  // namespace

bool LoadSprites(Kit& kit, SpriteSet& sprites) {
  if (!LoadFirstCell(kit, "media\\smp2_chara01.png", sprites.Chara01Image)) return false;
  sprites.ChipTable[1] = kit.LoadImage("media\\smp2_block.png");
  if (sprites.ChipTable[1] == kFailed) return false;
  if (!LoadFirstCell(kit, "media\\smp2_chara02.png", sprites.ChipTable[2])) return false;
  if (!LoadFirstCell(kit, "media\\smp2_chara03.png", sprites.ChipTable[3])) return false;
  sprites.KnifeImage = kit.LoadImage("media\\smp2_knife.png");
  if (sprites.KnifeImage == kFailed) return false;
  sprites.BulletImage = kit.LoadImage("media\\smp2_bullet.png");
  return sprites.BulletImage != kFailed;
}

ImageHandle ChipImageFor(const SpriteSet& sprites, unsigned char mapByte) {
  if (mapByte < '0' || mapByte > '9') return kNoImage;
  return sprites.ChipTable[mapByte - '0'];
}

}  // namespace sv
