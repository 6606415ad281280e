// The map buffer and its loader: twelve rows of the map file, the map's
// width and the scroll column that keeps the view inside it.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "platform/kit.h"

namespace sv {

inline constexpr int kMapRows = 12;
inline constexpr int kRowBytes = 512;
inline constexpr int kRowCapacity = 256;  // 255 characters and the zero byte
inline constexpr int kViewColumns = 32;
inline constexpr const char* kMapPath = "media\\mapdata.txt";

struct MapState {
  std::array<std::array<char, kRowBytes>, kMapRows> MapData{};
  int MapWidth = 0;      // length of row 0
  int ScrollColumn = 0;  // leftmost map column in view
  int StepCounter = 0;   // map view frames, mod 5
};

// Reads the first twelve rows of the map file into MapData (rows the file
// does not reach keep what they held), sets MapWidth from row 0 and pulls
// ScrollColumn back so the view stays inside the map.
void LoadMapData(Kit& kit, MapState& map);

// A way of reading the map into MapState: LoadMapData for the viewer.
using MapLoader = std::function<void(Kit&, MapState&)>;

// LoadMapData from another file (a path as the kit takes it). False when the
// file could not be opened, with kit.LastError() saying why; the map is then
// treated as LoadMapData treats a missing file. The viewer ignores the
// result, tools report it.
bool LoadMapFile(Kit& kit, MapState& map, std::string_view path);

// Length of a row: the bytes before its first zero byte.
int RowLength(const MapState& map, int row);

// The highest column the view may start at. A map narrower than the view
// shows from column 0 and never scrolls.
int MaxScrollColumn(const MapState& map);

}  // namespace sv
