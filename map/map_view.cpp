// One map view frame: draw, then scroll (in step frames), then reload on a
// new press of Z, so each change shows from the next frame on.
#include "map/map_view.h"

#include <algorithm>

namespace sv {

namespace {

void StepScroll(MapState& map, std::uint32_t pad) {
  int s = map.ScrollColumn + ((pad & kPadRight) ? 1 : 0) - ((pad & kPadLeft) ? 1 : 0);
  s = std::max(s, 0);
  s = std::min(s, MaxScrollColumn(map));
  map.ScrollColumn = s;
}

}  // namespace

void DrawMapWindow(Kit& kit, const MapState& map, const SpriteSet& sprites, const MapWindowLayout& layout) {
  const int cell = layout.cellPixels;
  const double scale = static_cast<double>(cell) / kSpritePixels;
  for (int r = 0; r < kMapRows; ++r) {
    const auto& row = map.MapData[static_cast<std::size_t>(r)];
    const int length = RowLength(map, r);
    for (int c = 0; c < layout.columns; ++c) {
      const int column = map.ScrollColumn + c;
      // Past the row's zero byte lie leftovers of later lines or earlier
      // loads: never shown.
      const ImageHandle image =
          column < length ? ChipImageFor(sprites, static_cast<unsigned char>(row[static_cast<std::size_t>(column)]))
                          : kNoImage;
      kit.DrawSprite(cell * c, cell * r, 0, 0, scale, 0.0, image, true, false);
    }
  }
}

void RunMapViewScene(Kit& kit, MapState& map, const SpriteSet& sprites, bool& StartKeyLatch, const MapLoader& loadMap) {
  map.StepCounter = (map.StepCounter + 1) % kStepFrames;
  DrawMapWindow(kit, map, sprites);
  const std::uint32_t pad = kit.PollPad(kPadKeyboardAndFirstController);
  if (map.StepCounter == 0) StepScroll(map, pad);
  if (!(pad & kPadButton1)) {
    StartKeyLatch = false;
  } else if (!StartKeyLatch) {
    StartKeyLatch = true;
    loadMap(kit, map);
  }
}

void RunIdleMapViewFrames(MapState& map, std::int64_t frames) {
  map.StepCounter = static_cast<int>((map.StepCounter + frames % kStepFrames) % kStepFrames);
}

}  // namespace sv
