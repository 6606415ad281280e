// LoadMapData over arbitrary file bytes, as a series of reloads of one file,
// so that what rows keep from earlier loads is fuzzed too. After every load
// the buffer, the width and the scroll column must be sound, whatever the
// file held. stagetool's load of the file's first bytes, held in memory,
// must leave the very same map, and its check over those bytes must place
// every finding inside them.
//
// Input layout: two bytes of the starting ScrollColumn (signed, little
// endian), then the file's successive versions separated by kVersionBreak.
// An empty version deletes the file before its load.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "map/map_data.h"
#include "platform/testing/recording_kit.h"
#include "stage/stage_file.h"
#include "tools/stagetool/stage_check.h"

namespace sv::fuzz {
namespace {

constexpr std::string_view kVersionBreak = "=NEXT=";
constexpr std::size_t kMaxVersions = 8;

std::vector<std::string_view> SplitVersions(std::string_view rest) {
  std::vector<std::string_view> versions;
  while (versions.size() + 1 < kMaxVersions) {
    std::size_t at = rest.find(kVersionBreak);
    if (at == std::string_view::npos) break;
    versions.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kVersionBreak.size());
  }
  versions.push_back(rest);
  return versions;
}

std::string_view RowText(const MapState& map, int row) {
  return {map.MapData[static_cast<std::size_t>(row)].data(), static_cast<std::size_t>(RowLength(map, row))};
}

void CheckRowsTerminated(const MapState& map) {
  for (const auto& row : map.MapData) {
    // Byte 255 is only ever written with the zero byte, so every row ends
    // within its first 256 bytes.
    Require(row[255] == 0, "a row has no zero byte within bytes 0..255");
    for (std::size_t i = 256; i < row.size(); ++i) Require(row[i] == 0, "a load wrote past byte 255 of a row");
  }
}

void CheckWidthAndScroll(const MapState& map, int scrollBefore) {
  Require(map.MapWidth == RowLength(map, 0), "MapWidth differs from the length of row 0");
  Require(map.MapWidth >= 0 && map.MapWidth <= 255, "MapWidth outside 0..255");
  const int bound = MaxScrollColumn(map);
  Require(map.ScrollColumn <= bound, "ScrollColumn above its bound after a load");
  if (scrollBefore >= 0) {
    // Within bounds it stays; above them it comes down to the bound.
    Require(map.ScrollColumn == std::min(scrollBefore, bound), "ScrollColumn not limited to its bound");
  } else {
    Require(map.ScrollColumn == scrollBefore || map.ScrollColumn == 0, "a negative ScrollColumn moved elsewhere");
  }
}

// Rows come from the file: row 0 from its start, and any row the load
// changed from somewhere in it. A deleted file changes nothing.
void CheckRowsFromFile(const MapState& before, const MapState& after, std::string_view file) {
  if (file.empty()) {
    Require(after.MapData == before.MapData, "a load of a missing file changed the map");
    return;
  }
  Require(file.substr(0, RowText(after, 0).size()) == RowText(after, 0), "row 0 is not the start of the file");
  for (int r = 1; r < kMapRows; ++r) {
    if (RowText(after, r) == RowText(before, r)) continue;
    Require(file.find(RowText(after, r)) != std::string_view::npos, "a changed row holds bytes not in the file");
  }
}

// The bytes stagetool reads of the file: its first kStagePrefixBytes.
StageBytes StartOf(std::string_view version) {
  return {std::string(version.substr(0, kStagePrefixBytes)), static_cast<long long>(version.size())};
}

void CheckBytesLoadMatches(const MapState& before, const MapState& after, std::string_view version) {
  if (version.empty()) return;
  MapState fromBytes = before;
  LoadMapBytes(StartOf(version).bytes, fromBytes);
  Require(fromBytes.MapData == after.MapData && fromBytes.MapWidth == after.MapWidth &&
              fromBytes.ScrollColumn == after.ScrollColumn,
          "the load of the file's first bytes differs from the load of the file");
}

// Each finding's LINE:COLUMN, counted as an editor counts, lies within the
// bytes read or just past their end.
void CheckFindingsInside(std::string_view version) {
  const StageFile stage = MakeStageFile(StartOf(version));
  const std::string_view bytes = stage.file.bytes;
  for (const StageWarning& w : CheckStage("map.txt", stage).warnings) {
    Require(w.line >= 1 && w.column >= 1, "a finding before the start of the file");
    std::size_t lineStart = 0;
    for (int line = 1; line < w.line; ++line) {
      const std::size_t lf = bytes.find('\n', lineStart);
      Require(lf != std::string_view::npos, "a finding on a line past the bytes read");
      lineStart = lf + 1;
    }
    Require(lineStart + static_cast<std::size_t>(w.column) - 1 <= bytes.size(), "a finding past the bytes read");
  }
}

void LoadVersion(RecordingKit& kit, MapState& map, std::string_view version) {
  const std::string path = ScratchFolder() + "/media/mapdata.txt";
  if (version.empty()) {
    std::filesystem::remove(path);
  } else {
    WriteWholeFile(path, version);
  }
  const MapState before = map;
  LoadMapData(kit, map);
  Require(kit.OpenFileCount() == 0, "the map file stayed open after the load");
  CheckRowsTerminated(map);
  CheckWidthAndScroll(map, before.ScrollColumn);
  CheckRowsFromFile(before, map, version);
  CheckBytesLoadMatches(before, map, version);
}

}  // namespace
}  // namespace sv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sv;
  if (size < 2) return 0;
  static const bool madeMediaFolder = std::filesystem::create_directories(fuzz::ScratchFolder() + "/media");
  (void)madeMediaFolder;

  std::int16_t scroll;
  std::memcpy(&scroll, data, sizeof scroll);
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  RecordingKit kit;
  kit.fileRoot = fuzz::ScratchFolder();
  MapState map;
  map.ScrollColumn = scroll;
  const std::vector<std::string_view> versions = fuzz::SplitVersions(rest);
  for (std::string_view version : versions) fuzz::LoadVersion(kit, map, version);
  // The check depends on no earlier load: the last version is enough.
  fuzz::CheckFindingsInside(versions.back());
  return 0;
}
