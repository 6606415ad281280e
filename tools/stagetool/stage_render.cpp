// Rendering through the in-memory kit: the back buffer is sized to the
// picture, then cleared and drawn exactly as a viewer frame is.
#include "tools/stagetool/stage_render.h"

#include <algorithm>

#include "platform/canvas_kit.h"
#include "platform/png_image.h"
#include "tools/stagetool/stage_file.h"

namespace sv {

namespace {

bool PlaceView(const RenderOptions& options, MapState& map, MapWindowLayout& layout, std::string& error) {
  layout.cellPixels = options.cellPixels;
  if (!options.scrollColumn) {
    map.ScrollColumn = 0;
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
  image.pixels.assign(canvas.Pixels(), canvas.Pixels() + static_cast<std::size_t>(image.width) * image.height);
  return image;
}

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

  const int width = layout.columns * layout.cellPixels;
  const int height = kMapRows * layout.cellPixels;
  kit.SetScreenMode(width, height, 32, 60);
  if (kit.BackBuffer().Width() != width || kit.BackBuffer().Height() != height) {
    error = kit.LastError();
    return false;
  }
  kit.ClearScreen();
  DrawMapWindow(kit, map, sprites, layout);

  std::string reason;
  if (!EncodePng(CopyPixels(kit.BackBuffer()), png, reason)) {
    error = "cannot encode the picture: " + reason;
    return false;
  }
  return true;
}

}  // namespace sv
