// The stage as a person should see it, worked out from the map file and the
// sprite files alone, so that screenshots are checked against the media and
// not against stored pictures.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/png_image.h"

namespace e2e {

inline constexpr int kViewColumns = 32;
inline constexpr int kViewRows = 12;
inline constexpr int kCellPixels = 25;
inline constexpr int kWindowWidth = 800;
inline constexpr int kWindowHeight = 300;

// The twelve rows of a map file. Only plain files are taken (CR LF line
// ends, lines of at most 253 bytes, at least twelve lines), where each line
// is one row: the tests write and read nothing else.
struct StageMap {
  std::vector<std::string> rows;

  int Width() const { return static_cast<int>(rows.at(0).size()); }
  int MaxScroll() const { return Width() > kViewColumns ? Width() - kViewColumns : 0; }
};

// Throws for a file that is not plain in the sense above.
StageMap ReadStageMap(const std::string& path);
void WriteStageMap(const std::string& path, const StageMap& map);

// A made-up stage of random digits, the same for the same seed: every row
// `width` long except row 6, 20 shorter, whose end comes into view, and
// row 9, 10 longer, whose tail never does.
StageMap MakeStage(unsigned seed, int width);

struct Cell {
  int row = 0;
  int column = 0;  // on screen
};

class StageArt {
 public:
  // Reads the sprites the map characters '1' to '3' show. Throws when one
  // cannot be read.
  explicit StageArt(const std::string& mediaDir);

  // The cells of `shot` that do not show what `map` shows there with column
  // `scroll` at the left edge.
  std::vector<Cell> Mismatches(const sv::RgbaImage& shot, const StageMap& map, int scroll) const;
  // Every scroll position whose picture `shot` shows.
  std::vector<int> ScrollsShown(const sv::RgbaImage& shot, const StageMap& map) const;

 private:
  // Indexes into cells_; kUnknown for a cell that shows none of them.
  static constexpr int kUnknown = -1;
  // What each screen cell of `shot` shows, row by row, within a rounding
  // step per channel.
  std::vector<int> CellsShown(const sv::RgbaImage& shot) const;
  // What the cell of map column `column` of `row` should show.
  static int CellFor(const std::string& row, int column);
  static bool CellMatches(const sv::RgbaImage& shot, const Cell& cell, const sv::RgbaImage& expected);

  std::array<sv::RgbaImage, 4> cells_;  // the digits '0' (nothing: black) to '3'
};

}  // namespace e2e
