// The map view scene: a 32 x 12 window onto the map, scrolled with the
// cursor keys, the map read again on each press of Z.
#pragma once

#include "map/map_data.h"
#include "sprites/sprite_set.h"

namespace sv {

inline constexpr int kCellPixels = 25;
inline constexpr int kStepFrames = 5;  // a held key scrolls one column every fifth frame

// How much of the map a window shows, and how large. The viewer's is 32
// columns of 25-pixel cells; tools draw wider or larger ones by the same rules.
struct MapWindowLayout {
  int columns = kViewColumns;
  int cellPixels = kCellPixels;  // sprites are drawn at cellPixels / kSpritePixels
};

// Draws the layout's columns of all twelve rows from ScrollColumn on (384
// cells for the viewer's layout), row by row from the top, left to right.
// Bytes other than digits, and cells past a row's end, draw no image.
void DrawMapWindow(Kit& kit, const MapState& map, const SpriteSet& sprites, const MapWindowLayout& layout = {});

// One frame of the scene. StartKeyLatch is shared with the title scene. Z
// reads the map with `loadMap`.
void RunMapViewScene(Kit& kit, MapState& map, const SpriteSet& sprites, bool& StartKeyLatch,
                     const MapLoader& loadMap = LoadMapData);

// What `frames` map view frames do when nothing is held and the latch is
// clear: they move the StepCounter on, and change nothing else.
void RunIdleMapViewFrames(MapState& map, std::int64_t frames);

}  // namespace sv
