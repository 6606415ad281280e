// Telling a JSON map from a TMX one by its first character.
#include "tiled/map_reader.h"

#include "tiled/json_reader.h"
#include "tiled/tmx_reader.h"

namespace sv {

bool ReadStageMap(std::string_view bytes, StageLines& stage, MapError& error) {
  const std::size_t first = bytes.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && bytes[first] == '{') return ReadStageJson(bytes, stage, error);
  return ReadStageTmx(bytes, stage, error);
}

}  // namespace sv
