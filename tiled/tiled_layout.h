// How a stage file is laid out as a Tiled map: one tile a byte in a shared
// tileset, a locked black background layer under the `stage` layer, and
// the limits every map read or written here keeps to.
#pragma once

#include <cstdint>

namespace sv {

inline constexpr const char* kTilesetFile = "stagetiles.tsx";
inline constexpr const char* kTilesetImageFile = "stagetiles.png";
inline constexpr const char* kTilesetName = "stagetiles";
inline constexpr const char* kStageLayerName = "stage";

inline constexpr int kTilePixels = 25;
inline constexpr int kTilesetColumns = 16;
// Tile b is byte b; tile 256 is opaque black. Tiled counts every cell of the
// image as a tile, the 15 past the black one too.
inline constexpr int kTilesetRows = 17;
inline constexpr int kTileCount = kTilesetColumns * kTilesetRows;
inline constexpr int kBlackTile = 256;
inline constexpr std::uint32_t kFirstGid = 1;

// A map is at least the viewer's window in size.
inline constexpr int kMinMapWidth = 32;
inline constexpr int kMinMapHeight = 12;

// Bounds on a map, read or written: a line of cells, the number of lines,
// and the cells of a layer (or of all of an infinite layer's chunks).
inline constexpr long long kMaxLineCells = 65536;
inline constexpr long long kMaxLines = 65536;
inline constexpr long long kMaxCells = 1 << 20;

}  // namespace sv
