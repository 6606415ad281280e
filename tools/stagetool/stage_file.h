// A map file read exactly as the viewer reads it, with where in the file
// each row began and ended, so that rows can be traced back to lines.
#pragma once

#include <array>
#include <string>

#include "map/map_data.h"
#include "sprites/sprite_set.h"

namespace sv {

struct RowSpan {
  bool read = false;    // false: the file had ended, the row kept what it held
  long long start = 0;  // file offset of the row's first byte
  long long end = 0;    // file offset where the next row starts
};

struct StageFile {
  std::string bytes;  // the whole file
  MapState map;       // as a first load leaves it
  std::array<RowSpan, kMapRows> rows{};
  // The chip table as LoadSprites fills it. Only which slots hold an image
  // matters here, so no image is read: every filled slot holds a placeholder.
  SpriteSet chips;
};

// Reads `path` (a native path) with LoadMapFile. False, with `error` saying
// why in one line, when the file cannot be opened or read.
bool ReadStageFile(const std::string& path, StageFile& stage, std::string& error);

}  // namespace sv
