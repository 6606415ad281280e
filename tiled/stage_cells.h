// What the TMX and JSON readers share: a layer's cells checked one by one
// against what a line of text can hold, then cut into lines; and the
// decoding of a block of layer data.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tiled/map_reader.h"

namespace sv {

// The gids of the stage's tileset: [first, end).
struct TilesetRange {
  std::uint32_t first = 0;
  std::uint32_t end = 0;  // 0: the map does not use the tileset
};

// A map file line for a cell's position in its block (a token's offset,
// an element's line, an array index): found only when something is refused.
using LineFinder = std::function<int(std::uint32_t at)>;

// A rectangle of cells in a layer, as one <data>, <chunk> or JSON data.
struct CellBlock {
  long long left = 0;
  long long top = 0;
  long long width = 0;
  long long height = 0;
  LineFinder lineOf;
};

// The map properties that keep what the grid cannot.
struct LineProperties {
  std::optional<long long> lineCount;
  bool finalCrLf = true;
};

// A tileset a map uses: an external file or one embedded by name.
struct TilesetEntry {
  long long firstGid = 0;
  std::string source;
  std::string name;
  int line = 1;
};

// The gids of the stage's tileset among the map's: the one whose file is
// stagetiles.tsx (in any folder) or, embedded, is named stagetiles. None
// found leaves the range empty: every tile is then of another tileset.
// Told the tilesets one at a time, in the map's order, it keeps only the
// firstgids that can end the stage's range, not every entry.
class StageTilesetFinder {
 public:
  void Add(const TilesetEntry& entry);
  bool Finish(TilesetRange& range, MapError& error) const;

 private:
  std::optional<TilesetEntry> stage_;
  std::vector<long long> earlier_;  // firstgids before the stage's, while it is not found
  long long end_ = 0;               // the stage's range's end, once it is found
};

bool FindStageTileset(const std::vector<TilesetEntry>& tilesets, TilesetRange& range, MapError& error);

// Takes a map property's text if it is finalCrLf or lineCount.
bool ReadLineProperty(std::string_view name, std::string_view value, int line, LineProperties& properties,
                      MapError& error);

class StageCells {
 public:
  explicit StageCells(TilesetRange tileset) : tileset_(tileset) {}

  // Starts a block; false when the layer's cells pass kMaxCells or the
  // block's size is not a size. Returns the block's id in `id`: cells go to
  // the block started last.
  bool AddBlock(CellBlock block, int line, std::uint32_t& id, MapError& error);
  // Cell `index` of block `id`, in row order; `at` finds its line.
  bool AddCell(std::uint32_t id, long long index, std::uint32_t gid, std::uint32_t at, MapError& error);
  // The lines; `height` is the map's, used when no lineCount is given.
  bool Finish(const LineProperties& properties, long long height, StageLines& stage, MapError& error);

  long long BlockCells(std::uint32_t /*id*/) const { return current_.width * current_.height; }

 private:
  struct Cell {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t block;
    std::uint32_t at;
    unsigned char byte;
  };
  MapError Refuse(const Cell& cell, std::string message) const;

  TilesetRange tileset_;
  // The block cells go to; it joins blocks_ (to find a refused cell's line)
  // only with its first filled cell, so a map of empty blocks keeps none.
  CellBlock current_;
  bool currentKept_ = false;
  std::uint32_t blockCount_ = 0;
  std::vector<CellBlock> blocks_;
  long long cells_ = 0;
  std::vector<Cell> filled_;
};

enum class Compression { None, Zlib, Gzip, Zstd };

// Tiled's names: "" for none, "zlib", "gzip", "zstd".
std::optional<Compression> CompressionNamed(std::string_view name);

// Base64 `text` (whitespace anywhere is skipped), decompressed, as the
// little-endian gids of block `id`, all of them. `line` is the data's.
bool AddBase64Cells(StageCells& cells, std::uint32_t id, std::string_view text, Compression compression, int line,
                    MapError& error);

// Comma-separated gids, whitespace around each; every cell of block `id`.
// `at` of each cell is its offset in `text`.
bool AddCsvCells(StageCells& cells, std::uint32_t id, std::string_view text, int line, MapError& error);

// The gid text of an attribute or a JSON number, whole and in range.
std::optional<std::uint32_t> ParseGid(std::string_view text);

// Text of the map as a refusal quotes it: control characters escaped (\n,
// \r, \t, \xHH), so that the refusal stays one line.
std::string ShownText(std::string_view text);

// The line of offset `at` in `text`, counting from `firstLine`.
int LineAt(std::string_view text, std::size_t at, int firstLine);

}  // namespace sv
