// The JSON side of ReadStageMap.
#pragma once

#include "tiled/stage_cells.h"

namespace sv {

bool ReadStageJson(std::string_view bytes, StageLines& stage, MapError& error);

}  // namespace sv
