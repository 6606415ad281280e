// Small Tiled maps written by hand, to show one thing each that import
// must refuse or read: TMX and JSON with the stage layer's data given.
#pragma once

#include <string>
#include <vector>

namespace sv::testing {

inline const std::string kStageTileset = " <tileset firstgid=\"1\" source=\"stagetiles.tsx\"/>\n";

// A 4 x 2 TMX map, a line each: 1 the declaration, 2 <map>, 3 the tileset
// (or `tilesets`, one line), 4 <layer>, 5 on the <data> element `data`.
std::string Tmx(const std::string& data, const std::string& tilesets = kStageTileset,
                const std::string& mapSize = R"(width="4" height="2" infinite="0")",
                const std::string& layerName = "stage", const std::string& layerSize = R"(width="4" height="2")");

// A 4 x 2 JSON map, a line each: 1 the map's size, 2 the tilesets, 3
// "layers", 4 the stage layer with `layerFields` (encoding, chunks...), 5
// its "data" (`data`, or no data when empty), 6 the end.
std::string Json(const std::string& data, const std::string& layerFields = "", bool infinite = false,
                 const std::string& layerName = "stage");

std::string Base64(const std::string& bytes);
std::string Zlib(const std::string& bytes);
// Little-endian words, as base64 layer data holds gids.
std::string Words(const std::vector<unsigned>& gids);

}  // namespace sv::testing
