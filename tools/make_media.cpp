// make_media OUTDIR: draws the viewer's six sprite sheets from the pixel maps
// below and writes them to OUTDIR as PNG files with an alpha channel.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/png_file.h"

namespace {

// Each figure is drawn on a 25 x 25 grid and written with every grid pixel as
// a 2 x 2 block, so a half-size nearest-neighbour draw shows the grid exactly,
// whichever pixel of a block the renderer samples.
constexpr int kGrid = 25;
// Must stay a whole number of at least 1: PaintSheet divides pixel positions by it to get back to
// the grid.
constexpr int kScale = 2;
// 25 x 2 = 50 pixels, the height of every sheet and the width of each figure in it.
constexpr int kCellSize = kGrid * kScale;

using PixelMap = std::array<std::string_view, kGrid>;

// One letter of the pixel maps and its colour. Alpha is the top byte: 0xFF is opaque, 0x00 clear,
// and 0x80 is 128 of 255, about half.
struct Ink {
  char key;
  std::uint32_t argb;
};

// Outlines are dark grey rather than black, so no opaque pixel is pure black.
constexpr std::array kPalette{
    Ink{'.', 0x00000000},  // transparent
    Ink{'q', 0x80FADC78},  // half-transparent motion trail
    Ink{'k', 0xFF181820},  // outline
    Ink{'w', 0xFFF4F4F0},  // white
    Ink{'S', 0xFFFACCA4},  // skin
    Ink{'h', 0xFF704020},  // hair
    Ink{'r', 0xFFDC342C},  // cap red
    Ink{'b', 0xFF3464D2},  // shirt blue
    Ink{'n', 0xFF965C2C},  // leather brown
    Ink{'N', 0xFF60381C},  // dark leather
    Ink{'g', 0xFF54C448},  // slime green
    Ink{'G', 0xFF287C30},  // slime shade
    Ink{'l', 0xFFB0EC96},  // slime shine
    Ink{'x', 0xFFAAB0BE},  // metal
    Ink{'X', 0xFF686E7E},  // dark metal
    Ink{'L', 0xFFE8ECF4},  // metal highlight
    Ink{'c', 0xFF78DCFA},  // glowing eye
    Ink{'y', 0xFFFACC28},  // brass
    Ink{'Y', 0xFFC48C14},  // dark brass
    Ink{'m', 0xFFC86838},  // copper
    Ink{'M', 0xFF8C4020},  // dark copper
    Ink{'a', 0xFFBA5C38},  // brick
    Ink{'A', 0xFFDE8A5C},  // brick, lit edge
    Ink{'d', 0xFF843A26},  // brick, shaded edge
    Ink{'z', 0xFFB0A494},  // mortar
    Ink{'Z', 0xFF70665E},  // tile edge
};

// Returns the first entry with this key, so a duplicate further down the palette would have no
// effect, and null for an unknown key. It is constexpr so that IsWellFormed can call it while
// compiling.
constexpr const Ink* FindInk(char key) {
  for (const Ink& ink : kPalette) {
    if (ink.key == key) return &ink;
  }
  return nullptr;
}

// The array type fixes the number of rows but not their length. Rows left out of a map would be
// empty views, so they fail the length test as well; a letter missing from the palette fails the
// second test.
constexpr bool IsWellFormed(const PixelMap& map) {
  for (std::string_view row : map) {
    if (row.size() != kGrid) return false;
    for (char key : row) {
      if (FindInk(key) == nullptr) return false;
    }
  }
  return true;
}

// One string per pixel row, so each map reads as the picture it draws.
// clang-format off
constexpr PixelMap kBrickBlock{{
    "AAAAAAAAAAAAzAAAAAAAAAAAZ",
    "aaaaaaaaaaadzaaaaaaaaaadZ",
    "aaaadaaaaaadzaaaaaaaadadZ",
    "aaaaaaaadaadzaadaaaaaaadZ",
    "ddddddddddddzdddddddddddZ",
    "zzzzzzzzzzzzzzzzzzzzzzzzZ",
    "AAAAAzAAAAAAAAAAAAzAAAAAZ",
    "aaaadzaaaaaaaaaaadzaaaadZ",
    "aadadzaaaaaadaaaadzaaaadZ",
    "aaaadzaaaaaaaaaaadzadaadZ",
    "dddddzddddddddddddzdddddZ",
    "zzzzzzzzzzzzzzzzzzzzzzzzZ",
    "AAAAAAAAAAAAzAAAAAAAAAAAZ",
    "aaaaaaaaaaadzaaaaaaaaaadZ",
    "aadaaaaaaaadzaaaaadaaaadZ",
    "aaaaaaadaaadzaaaaaaaaaadZ",
    "ddddddddddddzdddddddddddZ",
    "zzzzzzzzzzzzzzzzzzzzzzzzZ",
    "AAAAAzAAAAAAAAAAAAzAAAAAZ",
    "aaaadzaaadaaaaaaadzaaaadZ",
    "adaadzaaaaaaaaadadzaaaadZ",
    "aaaadzaaaaaaaaaaadzaadadZ",
    "dddddzddddddddddddzdddddZ",
    "zzzzzzzzzzzzzzzzzzzzzzzzZ",
    "ZZZZZZZZZZZZZZZZZZZZZZZZZ",
}};
// The upper twenty rows are shared, letter for letter, with kHeroStriding. A change to the head,
// shirt or arms has to be made in both, or the two cells of the sheet no longer show the same
// figure.
constexpr PixelMap kHeroStanding{{
    ".........................",
    ".........................",
    ".........kkkkkk..........",
    ".......kkrrrrrrkk........",
    "......krrrrrrwwrrk.......",
    "......krrrrrrrwrrrk......",
    ".....krrrrrrrrrrrrkkkk...",
    ".....kkkkkkkkkkkkkrrrrk..",
    ".....khhhSSSSSSSSSkkkk...",
    ".....khhSSSSSSSkSSk......",
    ".....khhSSSSSSSkSSSk.....",
    ".....khSSSSSSSSSSSSk.....",
    "......kSSSSSSSSSkkk......",
    ".......kkSSSSSSSSk.......",
    ".....kkbbkkkkkkkbbk......",
    "....kbbbbbbbbbbbbbbk.....",
    "....kbbkbbbbbbbbkbbk.....",
    "....kSSkbbbbbbbbkSSk.....",
    ".....kkknnnynnnnkkk......",
    "......knnnnnnnnnnk.......",
    "......knnnnkknnnnk.......",
    "......knnnk..knnnk.......",
    ".....kkkkkk..kkkkkk......",
    ".....kNNNNk..kNNNNNk.....",
    ".....kkkkkk..kkkkkkk.....",
}};
// Differs from kHeroStanding only in its last five rows, where the legs part: the gap between the
// boots grows from two grid pixels to five.
constexpr PixelMap kHeroStriding{{
    ".........................",
    ".........................",
    ".........kkkkkk..........",
    ".......kkrrrrrrkk........",
    "......krrrrrrwwrrk.......",
    "......krrrrrrrwrrrk......",
    ".....krrrrrrrrrrrrkkkk...",
    ".....kkkkkkkkkkkkkrrrrk..",
    ".....khhhSSSSSSSSSkkkk...",
    ".....khhSSSSSSSkSSk......",
    ".....khhSSSSSSSkSSSk.....",
    ".....khSSSSSSSSSSSSk.....",
    "......kSSSSSSSSSkkk......",
    ".......kkSSSSSSSSk.......",
    ".....kkbbkkkkkkkbbk......",
    "....kbbbbbbbbbbbbbbk.....",
    "....kbbkbbbbbbbbkbbk.....",
    "....kSSkbbbbbbbbkSSk.....",
    ".....kkknnnynnnnkkk......",
    "......knnnnnnnnnnk.......",
    ".....knnnnkkknnnnnk......",
    "....knnnk.....knnnk......",
    "...kkkkkk.....kkkkkk.....",
    "...kNNNNk.....kNNNNNk....",
    "...kkkkkk.....kkkkkkk....",
}};
// The taller of the slime's two shapes: 19 rows high and 21 grid pixels wide at most, standing on
// the bottom row of the grid.
constexpr PixelMap kSlimeRound{{
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    "..........kkkkk..........",
    "........kkgggggkk........",
    ".......kgllgggggGk.......",
    "......kglllgggggGGk......",
    ".....kgllgggggggggGk.....",
    ".....kglgggggggggGGk.....",
    "....kgggggggggggggGGk....",
    "....kgggwwwgggwwwgGGk....",
    "...kggggkkwgggkkwgGGGk...",
    "...kggggkkwgggkkwgGGGk...",
    "...kggggwwwgggwwwgGGGk...",
    "..kgggggggggggggggggGGk..",
    "..kgggggggkgggkggggGGGk..",
    "..kggggggggkkkgggggGGGk..",
    "..kgggggggggggggggggGGk..",
    "..kggggggggggggggggGGGk..",
    "..kGggggggggggggggGGGGk..",
    "...kGGGGGGGGGGGGGGGGGk...",
    "....kkkkkkkkkkkkkkkkk....",
}};
// Three rows lower than kSlimeRound and two grid pixels wider: 16 rows by 23. It rests on the same
// bottom row, so going from one to the other flattens the slime without lifting it off the ground.
constexpr PixelMap kSlimeSquashed{{
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........kkkkkkk.........",
    ".......kkgggggggkk.......",
    ".....kkgllggggggGGkk.....",
    "....kgllgggggggggggGk....",
    "...kglllgggggggggggGGk...",
    "..kglggggggggggggggGGGk..",
    ".kgggggggggggggggggggGGk.",
    ".kgggggwwwgggggwwwggGGGk.",
    ".kgggggkkwgggggkkwggGGGk.",
    ".kgggggkkwgggggkkwggGGGk.",
    ".kgggggwwwgggggwwwggGGGk.",
    ".kggggggggkgggkggggggGGk.",
    ".kgggggggggkkkgggggggGGk.",
    ".kGgggggggggggggggggGGGk.",
    "..kGGGGGGGGGGGGGGGGGGGk..",
    "...kkkkkkkkkkkkkkkkkkk...",
}};
// Shares the head's outline and the body with kRobotLightYellow. What sets the two apart is the
// lamp, the eyes, the strip on the chest and the feet.
constexpr PixelMap kRobotLightRed{{
    "...........kkk...........",
    "...........krk...........",
    "...........kkk...........",
    "............k............",
    "......kkkkkkkkkkkkk......",
    "......kLLLLLLLLLLXk......",
    "......kxkkkkkkkkxXk......",
    "......kxkcckcckkxXk......",
    "......kxkcckcckkxXk......",
    "......kxkkkkkkkkxXk......",
    "......kxxXxXxXxxxXk......",
    "......kkkkkkkkkkkkk......",
    "..........kXXXk..........",
    ".kkkkkkkkkkkkkkkkkkkkkk..",
    ".kxkkLLLLLLLLLLLLXXkkxk..",
    ".kxkkxxxxkkkkkkkxxXXkxk..",
    ".kxkkxxxxkyyyyykxxXXkxk..",
    ".kxkkxxxxkkkkkkkxxXXkxk..",
    ".kXkkxxxxxxxxxxxxxXXkXk..",
    ".kXkkkkkkkkkkkkkkkkkkXk..",
    ".kkk...kXk.....kXk..kkk..",
    ".......kXk.....kXk.......",
    ".....kkkXkk..kkkXkk......",
    ".....kXXXXk..kXXXXk......",
    ".....kkkkkk..kkkkkk......",
}};
// Against kRobotLightRed the lamp is yellow and one row lower, which hides its stalk, the eyes are
// one grid pixel further right, and the chest strip mixes red into the brass. The left foot is one
// row lower too, so the grid's edge cuts off the outline of its sole.
constexpr PixelMap kRobotLightYellow{{
    ".........................",
    "...........kkk...........",
    "...........kyk...........",
    "...........kkk...........",
    "......kkkkkkkkkkkkk......",
    "......kLLLLLLLLLLXk......",
    "......kxkkkkkkkkxXk......",
    "......kxkkcckcckxXk......",
    "......kxkkcckcckxXk......",
    "......kxkkkkkkkkxXk......",
    "......kxxXxXxXxxxXk......",
    "......kkkkkkkkkkkkk......",
    "..........kXXXk..........",
    ".kkkkkkkkkkkkkkkkkkkkkk..",
    ".kxkkLLLLLLLLLLLLXXkkxk..",
    ".kxkkxxxxkkkkkkkxxXXkxk..",
    ".kxkkxxxxkyryrykxxXXkxk..",
    ".kxkkxxxxkkkkkkkxxXXkxk..",
    ".kXkkxxxxxxxxxxxxxXXkXk..",
    ".kXkkkkkkkkkkkkkkkkkkXk..",
    ".kkk...kXk.....kXk..kkk..",
    ".......kXk.....kXk.......",
    ".......kXk...kkkXkk......",
    ".....kkkXkk..kXXXXk......",
    ".....kXXXXk..kkkkkk......",
}};
// Lies flat with the handle on the left and the point in the last column. The middle row of the
// grid, the thirteenth, runs through the point, with as many rows of the knife above it as below.
constexpr PixelMap kKnife{{
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    "........kkk..............",
    "........kXkkkkkkkkkkkk...",
    ".kkkkkkkkXkLLLLLLLLLLLkk.",
    ".knnnnnnkXkxxxxxxxxxxxxk.",
    ".knNnNnNkXkxxxxxxxxxxxxxk",
    ".knnnnnnkXkXXXXXXXXXXXXk.",
    ".kkkkkkkkXkkkkkkkkkkkkk..",
    "........kXk..............",
    "........kkk..............",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
}};
// Points right like the knife, its tip in the last column of the middle row. The 'q' streaks
// behind the case are the one use of the half-transparent ink.
constexpr PixelMap kBullet{{
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........kkkkkkkkkkk.....",
    "........kYkyyyyykmmmkkk..",
    "qqqq....kYkyyyyykmwmmmmk.",
    ".qqqqq..kYkYYYYYkMMMMMMMk",
    "qqqq....kYkYYYYYkMMMMMMk.",
    "........kYkYYYYYkMMMkkk..",
    ".........kkkkkkkkkkk.....",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
    ".........................",
}};
// clang-format on

static_assert(IsWellFormed(kBrickBlock) && IsWellFormed(kHeroStanding) && IsWellFormed(kHeroStriding) &&
              IsWellFormed(kSlimeRound) && IsWellFormed(kSlimeSquashed) && IsWellFormed(kRobotLightRed) &&
              IsWellFormed(kRobotLightYellow) && IsWellFormed(kKnife) && IsWellFormed(kBullet));

// Neither member owns what it refers to: the names are string literals and the maps are constants,
// so both last as long as the program and a Sheet can be copied freely.
struct Sheet {
  std::string_view fileName;
  std::vector<const PixelMap*> cells;  // left to right
};

// The number of maps sets the width of the picture: one gives 50 x 50 pixels, two give 100 x 50. A
// map added here belongs in the static_assert above as well, since PaintSheet relies on that
// check.
std::vector<Sheet> AllSheets() {
  return {
      {"smp2_block.png", {&kBrickBlock}},
      {"smp2_chara01.png", {&kHeroStanding, &kHeroStriding}},
      {"smp2_chara02.png", {&kSlimeRound, &kSlimeSquashed}},
      {"smp2_chara03.png", {&kRobotLightRed, &kRobotLightYellow}},
      {"smp2_knife.png", {&kKnife}},
      {"smp2_bullet.png", {&kBullet}},
  };
}

// Walks the pixels of the finished sheet, not those of the maps, and looks up the grid pixel each
// one falls in; the division by kScale is what makes the 2 x 2 blocks.
sv::RgbaImage PaintSheet(const Sheet& sheet) {
  sv::RgbaImage image;
  image.width = kCellSize * static_cast<int>(sheet.cells.size());
  image.height = kCellSize;
  image.hasAlpha = true;
  // The cast comes first so that the product is worked out in std::size_t rather than int.
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t cell = 0; cell < sheet.cells.size(); ++cell) {
    const PixelMap& map = *sheet.cells[cell];
    for (int y = 0; y < kCellSize; ++y) {
      for (int x = 0; x < kCellSize; ++x) {
        // Rows run across the whole sheet, so a step down is image.width pixels and not one cell.
        // In a sheet of two, x 4 and y 3 of the second cell is pixel 3 * 100 + 50 + 4 = 354, drawn
        // from row 1, column 2 of its map.
        std::size_t index = static_cast<std::size_t>(y) * image.width + cell * kCellSize + x;
        // FindInk's result is used without a null test because the static_assert has already found
        // every letter of these maps in the palette.
        image.pixels[index] = FindInk(map[y / kScale][x / kScale])->argb;
      }
    }
  }
  return image;
}

// Reports a failure itself, with the reason WritePngFile gave, so main needs only the yes or no
// for its exit code.
bool WriteSheet(const std::filesystem::path& outDir, const Sheet& sheet) {
  std::string path = (outDir / sheet.fileName).string();
  std::string error;
  if (!sv::WritePngFile(path, PaintSheet(sheet), error)) {
    std::fprintf(stderr, "make_media: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Exits with 2 for a wrong number of arguments, 1 when the folder or a sheet could not be written,
// and 0 when all the sheets are there.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_media OUTDIR\n");
    return 2;
  }
  std::filesystem::path outDir = argv[1];
  std::error_code error;
  // Makes missing parent folders too. A folder that already exists is no error, so the tool can be
  // run again on the same one, and this overload reports through `error` instead of throwing.
  std::filesystem::create_directories(outDir, error);
  if (error) {
    std::fprintf(stderr, "make_media: cannot create %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  std::vector<Sheet> sheets = AllSheets();
  // all_of stops at the first sheet that fails: the ones before it stay on disk and the ones after
  // it are not tried.
  bool allWritten =
      std::all_of(sheets.begin(), sheets.end(), [&](const Sheet& sheet) { return WriteSheet(outDir, sheet); });
  return allWritten ? 0 : 1;
}
