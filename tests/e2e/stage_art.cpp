/*
 * Reduces a screenshot to one small index per screen cell and compares those indexes with the ones
 * the map calls for. Index 0 is black and 1 to 3 are the sprites; map characters are turned into
 * the same numbering, so both sides can be compared as plain integers. Checking a known scroll and
 * searching for the scroll both start from that one reduction. Map files are read and written as
 * bytes with CR LF ends, so a generated stage reads back as it was made, provided its lines keep
 * within the length limit.
 */
#include "tests/e2e/stage_art.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

constexpr int kSpritePixels = 50;
constexpr int kLongestPlainLine = 253;
constexpr int kTolerance = 2;  // blend rounding differs by renderer

std::uint32_t Channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// Alpha-blended over the black of a cleared frame.
std::uint32_t OverBlack(std::uint32_t argb) {
  // Over black only colour * alpha / 255 is left, and the added 127 rounds it to nearest: 200 at
  // alpha 128 gives (25600 + 127) / 255 = 100.
  const std::uint32_t alpha = Channel(argb, 24);
  std::uint32_t result = 0xFF000000u;
  for (int shift : {16, 8, 0}) result |= (Channel(argb, shift) * alpha + 127) / 255 << shift;
  return result;
}

// The sprite's top-left 50 x 50 drawn at half size: screen pixel i of the
// cell shows sprite pixel 2i + 1.
sv::RgbaImage HalfSizeCell(const std::string& path) {
  std::string error;
  auto sprite = sv::ReadPngFile(path, error);
  if (!sprite) throw std::runtime_error("cannot read " + path + ": " + error);
  // The last cell pixel, 24, samples sprite pixel 2 * 24 + 1 = 49, so 50 pixels each way are
  // enough. Larger sprites pass, and the rest of them is ignored.
  if (sprite->width < kSpritePixels || sprite->height < kSpritePixels) {
    throw std::runtime_error(path + " is smaller than 50 x 50");
  }
  sv::RgbaImage cell{kCellPixels, kCellPixels, {}, false};
  for (int y = 0; y < kCellPixels; ++y) {
    for (int x = 0; x < kCellPixels; ++x) cell.pixels.push_back(OverBlack(sprite->At(2 * x + 1, 2 * y + 1)));
  }
  return cell;
}

sv::RgbaImage BlackCell() {
  return sv::RgbaImage{kCellPixels, kCellPixels, std::vector<std::uint32_t>(kCellPixels * kCellPixels, 0xFF000000u),
                       false};
}

// Alpha is not compared. The casts to int are needed because channels are unsigned: 10 - 12 would
// wrap round instead of giving -2.
bool Near(std::uint32_t a, std::uint32_t b) {
  return std::ranges::all_of(std::initializer_list<int>{16, 8, 0}, [&](int shift) {
    return std::abs(static_cast<int>(Channel(a, shift)) - static_cast<int>(Channel(b, shift))) <= kTolerance;
  });
}

char RandomDigit(std::mt19937& random) {
  // Mostly empty and blocks, as a stage is; now and then an unused digit.
  static constexpr char kDigits[] = "00000000111111223345678999";
  // The - 1 leaves out the string's closing zero byte. A plain remainder, unlike a standard
  // distribution, gives the same digits for a seed on every standard library.
  return kDigits[random() % (sizeof kDigits - 1)];
}

}  // namespace

StageMap ReadStageMap(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  StageMap map;
  std::size_t start = 0;
  // Stops after twelve rows, so later lines are neither read nor checked. A twelfth line without
  // its CR LF counts as missing.
  while (map.rows.size() < static_cast<std::size_t>(kViewRows)) {
    const auto end = text.find("\r\n", start);
    if (end == std::string::npos) throw std::runtime_error(path + " has fewer than twelve CR LF lines");
    std::string row = text.substr(start, end - start);
    // The explicit length 3 keeps the zero byte in the searched set; without it the string would
    // end before that byte. The line number in the message counts from 0.
    if (row.size() > kLongestPlainLine || row.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      throw std::runtime_error(path + ": line " + std::to_string(map.rows.size()) + " is not a plain line");
    }
    map.rows.push_back(std::move(row));
    start = end + 2;
  }
  return map;
}

void WriteStageMap(const std::string& path, const StageMap& map) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const auto& row : map.rows) out << row << "\r\n";
  // Flushing here brings out a write error that the destructor would swallow.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

StageMap MakeStage(unsigned seed, int width) {
  std::mt19937 random(seed);
  StageMap map;
  for (int r = 0; r < kViewRows; ++r) {
    // With width 100, row 6 has 80 digits and row 9 has 110. The largest scroll is 68, so the last
    // column ever seen is 99.
    const int length = r == 6 ? width - 20 : r == 9 ? width + 10 : width;
    std::string row;
    for (int c = 0; c < length; ++c) row += RandomDigit(random);
    map.rows.push_back(row);
  }
  return map;
}

// The order of this list is the numbering CellFor returns, so the two must change together.
StageArt::StageArt(const std::string& mediaDir)
    : cells_{BlackCell(), HalfSizeCell(mediaDir + "/smp2_block.png"), HalfSizeCell(mediaDir + "/smp2_chara02.png"),
             HalfSizeCell(mediaDir + "/smp2_chara03.png")} {}

int StageArt::CellFor(const std::string& row, int column) {
  // Past a row's end the viewer shows nothing, whatever the buffer holds.
  if (column >= static_cast<int>(row.size())) return 0;
  const char c = row[static_cast<std::size_t>(column)];
  return c >= '1' && c <= '3' ? c - '0' : 0;
}

bool StageArt::CellMatches(const sv::RgbaImage& shot, const Cell& cell, const sv::RgbaImage& expected) {
  for (int y = 0; y < kCellPixels; ++y) {
    for (int x = 0; x < kCellPixels; ++x) {
      // Row 2, column 3 starts at pixel (75, 50). Nothing here checks bounds; CellsShown has
      // already checked the size of the shot.
      if (!Near(shot.At(cell.column * kCellPixels + x, cell.row * kCellPixels + y), expected.At(x, y))) return false;
    }
  }
  return true;
}

std::vector<int> StageArt::CellsShown(const sv::RgbaImage& shot) const {
  // A shot of the wrong size stays all kUnknown. CellFor never returns that, so Mismatches then
  // lists every cell and ScrollsShown finds no position.
  std::vector<int> shown(kViewRows * kViewColumns, kUnknown);
  if (shot.width != kWindowWidth || shot.height != kWindowHeight) return shown;
  for (int r = 0; r < kViewRows; ++r) {
    for (int c = 0; c < kViewColumns; ++c) {
      for (int i = 0; i < static_cast<int>(cells_.size()); ++i) {
        if (CellMatches(shot, Cell{r, c}, cells_[static_cast<std::size_t>(i)])) {
          shown[static_cast<std::size_t>(r * kViewColumns + c)] = i;
          break;
        }
      }
    }
  }
  return shown;
}

// Needs a map with at least twelve rows and a scroll of 0 or more, since neither is checked before
// indexing.
std::vector<Cell> StageArt::Mismatches(const sv::RgbaImage& shot, const StageMap& map, int scroll) const {
  const std::vector<int> shown = CellsShown(shot);
  std::vector<Cell> mismatches;
  for (int r = 0; r < kViewRows; ++r) {
    for (int c = 0; c < kViewColumns; ++c) {
      if (shown[static_cast<std::size_t>(r * kViewColumns + c)] !=
          CellFor(map.rows[static_cast<std::size_t>(r)], scroll + c)) {
        mismatches.push_back(Cell{r, c});
      }
    }
  }
  return mismatches;
}

std::vector<int> StageArt::ScrollsShown(const sv::RgbaImage& shot, const StageMap& map) const {
  const std::vector<int> shown = CellsShown(shot);
  std::vector<int> scrolls;
  // The range follows row 0's length, and a map no wider than the view is tried at 0 only. Several
  // positions can match, as when all columns are alike.
  for (int scroll = 0; scroll <= map.MaxScroll(); ++scroll) {
    bool matches = true;
    for (int r = 0; r < kViewRows && matches; ++r) {
      for (int c = 0; c < kViewColumns && matches; ++c) {
        matches = shown[static_cast<std::size_t>(r * kViewColumns + c)] ==
                  CellFor(map.rows[static_cast<std::size_t>(r)], scroll + c);
      }
    }
    if (matches) scrolls.push_back(scroll);
  }
  return scrolls;
}

}  // namespace e2e
