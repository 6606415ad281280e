// Reading a stage back from a Tiled map in any form Tiled 1.8 writes: TMX
// or JSON, finite or infinite, every layer data encoding.
#pragma once

#include <string>
#include <string_view>

#include "tiled/stage_lines.h"

namespace sv {

// A refusal: the line of the map file it is about (1 for the file as a
// whole) and why.
struct MapError {
  int line = 1;
  std::string message;
};

// How large a map file is read at all.
inline constexpr long long kMaxMapFileBytes = 32ll * 1024 * 1024;

// The stage held by the TMX or JSON map `bytes` (told apart by their first
// character): the `stage` layer's cells of the stagetiles tileset as bytes,
// each row a line, its trailing empty cells dropped; the line count and
// final CR LF from the map's properties, else the map's height in lines,
// each ended with CR LF. False, with `error` set, for anything the text
// cannot hold or that is not a readable map.
bool ReadStageMap(std::string_view bytes, StageLines& stage, MapError& error);

}  // namespace sv
