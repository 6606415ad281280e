// import's reading of a Tiled map over arbitrary bytes, TMX or JSON as
// import tells them apart. A refusal names a line of the map and says why
// in one line; a stage read is within the largest stage, and export then
// import gives its file back byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "tiled/map_reader.h"
#include "tiled/tiled_layout.h"
#include "tiled/tmx_writer.h"

namespace sv::fuzz {
namespace {

void CheckRefusal(std::string_view map, const MapError& error) {
  const long long lines = 1 + std::count(map.begin(), map.end(), '\n');
  Require(error.line >= 1 && error.line <= lines, "a refusal names a line outside the map");
  Require(!error.message.empty(), "a refusal says nothing");
  Require(error.message.find_first_of("\r\n") == std::string::npos, "a refusal takes more than one line");
}

void CheckStage(const StageLines& stage) {
  Require(static_cast<long long>(stage.lines.size()) <= kMaxLines, "a stage read with more lines than the largest");
  for (const std::string& line : stage.lines)
    Require(static_cast<long long>(line.size()) <= kMaxLineCells, "a stage read with a line longer than the largest");
  const std::string file = JoinStageLines(stage);
  const StageLines split = SplitStageLines(file);
  MapSize size;
  std::string ignored;
  if (!StageMapSize(split, size, ignored)) return;
  StageLines back;
  MapError error;
  Require(ReadStageMap(WriteStageTmx(split), back, error), "import refuses the map export made of a stage it read");
  Require(JoinStageLines(back) == file, "export then import changed a stage import read");
}

}  // namespace
}  // namespace sv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view map(reinterpret_cast<const char*>(data), size);
  sv::StageLines stage;
  sv::MapError error;
  if (sv::ReadStageMap(map, stage, error))
    sv::fuzz::CheckStage(stage);
  else
    sv::fuzz::CheckRefusal(map, error);
  return 0;
}
