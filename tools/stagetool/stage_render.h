// Drawing a map file into a PNG with the viewer's sprites and its own
// drawing, headless: the whole stage, or the frame the viewer shows at one
// scroll column; and the tileset picture of a stage exported to Tiled.
#pragma once

#include <optional>
#include <string>

#include "map/map_view.h"

namespace sv {

struct RenderOptions {
  std::string mapPath;           // the map file, as the kit takes it
  int cellPixels = kCellPixels;  // 25: the viewer's half size; 50: full size
  // Set: the 32 columns the viewer shows at this scroll column. Unset: every
  // column the view can reach, row 0's width and at least the view's 32.
  std::optional<int> scrollColumn;
};

// Loads the sprites from media/ in the working directory, as the viewer
// does, draws the map on black and appends the picture as a PNG to `png`.
// False, with `error` saying why in one line, when the map or a sprite
// cannot be read or the scroll column is out of range.
bool RenderStage(const RenderOptions& options, std::string& png, std::string& error);

// The Tiled tileset's picture as a PNG appended to `png`: tile b is what the
// viewer draws for byte b at half size, on transparency (so only the
// digits with sprites show), and tile 256 is opaque black. The sprites are
// read from media/ as RenderStage reads them.
bool RenderTileset(std::string& png, std::string& error);

}  // namespace sv
