// The map loader. The file is open only inside LoadMapFile.
#include "map/map_data.h"

#include <algorithm>
#include <cstring>

namespace sv {

// Loads the map's rows into a fixed buffer, measures row 0 for the width, then brings the scroll
// column back into range.
int RowLength(const MapState& map, int row) {
  const auto& bytes = map.MapData[static_cast<std::size_t>(row)];
  return static_cast<int>(strnlen(bytes.data(), kRowCapacity));
}

int MaxScrollColumn(const MapState& map) { return std::max(map.MapWidth - kViewColumns, 0); }

void LoadMapData(Kit& kit, MapState& map) { LoadMapFile(kit, map, kMapPath); }

bool LoadMapFile(Kit& kit, MapState& map, std::string_view path) {
  FileHandle file = kit.OpenTextFile(path);
  for (auto& row : map.MapData) kit.ReadLine(row.data(), kRowCapacity, file);
  kit.CloseFile(file);
  map.MapWidth = RowLength(map, 0);
  // With width 40, column 10 fails 10 < 8 and becomes 8; with width 20 the limit is negative, so
  // even column 0 enters and stays 0.
  if (map.ScrollColumn >= map.MapWidth - kViewColumns) map.ScrollColumn = MaxScrollColumn(map);
  return file != kNoFile;
}

}  // namespace sv
