// Writing a stage as Tiled's TMX map and TSX tileset, byte for byte as
// Tiled itself writes them, so that Tiled opening and saving them changes
// nothing.
#pragma once

#include <string>

#include "tiled/stage_lines.h"

namespace sv {

struct MapSize {
  int width = 0;   // the longest line, at least kMinMapWidth
  int height = 0;  // the line count, at least kMinMapHeight
};

// The map's size for `stage`. False, with `error` saying why, when it is
// past the limits of tiled_layout.h.
bool StageMapSize(const StageLines& stage, MapSize& size, std::string& error);

// The map of `stage`, which StageMapSize accepted.
std::string WriteStageTmx(const StageLines& stage);

// The tileset every exported stage shares.
std::string WriteStageTsx();

// What a tile's `char` property calls its byte: the character itself for
// 0x21 to 0x7E, "space", else "0xHH".
std::string TileCharName(unsigned char byte);

}  // namespace sv
