// Rendering through the in-memory kit: the back buffer is sized to the
// picture, then cleared and drawn exactly as a viewer frame is.
#include "tools/stagetool/stage_render.h"

#include <algorithm>

#include "platform/canvas_kit.h"
#include "platform/png_image.h"
#include "stage/stage_file.h"
#include "tiled/tiled_layout.h"

namespace sv {

namespace {

// Needs a loaded map: the full width and the scroll limit both come from it. The layout it fills
// then decides the size of the picture.
bool PlaceView(const RenderOptions& options, MapState& map, MapWindowLayout& layout, std::string& error) {
  layout.cellPixels = options.cellPixels;
  if (!options.scrollColumn) {
    map.ScrollColumn = 0;
    // A row 0 of 20 characters still gives 32 columns; one of 100 gives 100.
    layout.columns = std::max(map.MapWidth, kViewColumns);
    return true;
  }
  const int column = *options.scrollColumn;
  if (column < 0 || column > MaxScrollColumn(map)) {
    error = "scroll column " + std::to_string(column) + " is out of range: the view of " + options.mapPath +
            (MaxScrollColumn(map) > 0 ? " scrolls from column 0 to " + std::to_string(MaxScrollColumn(map))
                                      : " does not scroll, only column 0 is shown");
    return false;
  }
  map.ScrollColumn = column;
  layout.columns = kViewColumns;
  return true;
}

RgbaImage CopyPixels(const Canvas& canvas) {
  RgbaImage image;
  image.width = canvas.Width();
  image.height = canvas.Height();
  // Copies the pixels as one run of width times height. The cast comes first so that the product
  // is computed in size_t, not int.
  image.pixels.assign(canvas.Pixels(), canvas.Pixels() + static_cast<std::size_t>(image.width) * image.height);
  return image;
}

bool EncodePicture(const Canvas& canvas, std::string& png, std::string& error) {
  std::string reason;
  if (EncodePng(CopyPixels(canvas), png, reason)) return true;
  error = "cannot encode the picture: " + reason;
  return false;
}

// A kit whose back buffer starts transparent, for pictures that Tiled lays
// over others.
class TransparentKit final : public CanvasKit {
 public:
  void ClearToTransparent() { MutableBackBuffer().Fill(0); }
  void FillOpaqueBlack(int x, int y, int size) { MutableBackBuffer().FillRect(x, y, x + size, y + size, kBlack); }

 private:
  // The top byte is alpha, so this is black at full opacity, while the 0 that ClearToTransparent
  // fills with has no opacity at all.
  static constexpr std::uint32_t kBlack = 0xFF000000u;
};

}  // namespace

bool RenderStage(const RenderOptions& options, std::string& png, std::string& error) {
  MapState map;
  if (!LoadStageMap(options.mapPath, map, error)) return false;
  CanvasKit kit;
  SpriteSet sprites;
  if (!LoadSprites(kit, sprites)) {
    error = kit.LastError();
    return false;
  }
  MapWindowLayout layout;
  if (!PlaceView(options, map, layout, error)) return false;

  // At the default 25 pixels a cell, the 32-column view of twelve rows makes a picture of 800 by
  // 300.
  const int width = layout.columns * layout.cellPixels;
  const int height = kMapRows * layout.cellPixels;
  kit.SetScreenMode(width, height, 32, 60);
  // A screen mode that could not be set shows only in the back buffer's size, so the size is
  // compared before anything is drawn.
  if (kit.BackBuffer().Width() != width || kit.BackBuffer().Height() != height) {
    error = kit.LastError();
    return false;
  }
  kit.ClearScreen();
  DrawMapWindow(kit, map, sprites, layout);
  return EncodePicture(kit.BackBuffer(), png, error);
}

bool RenderTileset(std::string& png, std::string& error) {
  TransparentKit kit;
  SpriteSet sprites;
  if (!LoadSprites(kit, sprites)) {
    error = kit.LastError();
    return false;
  }
  kit.SetScreenMode(kTilesetColumns * kTilePixels, kTilesetRows * kTilePixels, 32, 60);
  kit.ClearToTransparent();
  // The tileset's rows of bytes drawn as the viewer draws a stage of them.
  // Only digits have images, and they all lie in the first twelve rows.
  static_assert('9' < kMapRows * kTilesetColumns);
  MapState bytes;
  // Byte b goes to the cell where tile b lies in the picture, counting along each row and then
  // down, so one ordinary map drawing puts every image in its tile's place.
  for (int b = 1; b < kMapRows * kTilesetColumns; ++b)
    bytes.MapData[b / kTilesetColumns][b % kTilesetColumns] = static_cast<char>(b);
  const MapWindowLayout layout{kTilesetColumns, kTilePixels};
  DrawMapWindow(kit, bytes, sprites, layout);
  // The black tile's number, 256, is no byte value, so no map cell can stand for it and it is
  // painted straight into the back buffer. The remainder gives its column and the quotient its
  // row, each times the tile size.
  kit.FillOpaqueBlack(kBlackTile % kTilesetColumns * kTilePixels, kBlackTile / kTilesetColumns * kTilePixels,
                      kTilePixels);
  return EncodePicture(kit.BackBuffer(), png, error);
}

}  // namespace sv
