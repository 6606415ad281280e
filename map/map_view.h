// The map view scene: a 32 x 12 window onto the map, scrolled with the
// cursor keys, the map read again on each press of Z.
#pragma once

#include "map/map_data.h"
#include "sprites/sprite_set.h"

namespace sv {

inline constexpr int kCellPixels = 25;
inline constexpr int kStepFrames = 5;  // a held key scrolls one column every fifth frame

// Draws all 384 cells, row by row from the top, left to right. Bytes other
// than digits, and cells past a row's end, draw no image.
void DrawMapWindow(Kit& kit, const MapState& map, const SpriteSet& sprites);

// One frame of the scene. StartKeyLatch is shared with the title scene.
void RunMapViewScene(Kit& kit, MapState& map, const SpriteSet& sprites, bool& StartKeyLatch);

}  // namespace sv
