// Writes the fuzzers' seed inputs: the map files and PNG files of our own
// edge cases, small, so that fuzzing starts from every path the loaders
// have. Usage: write_seeds <corpus folder> (fills its map/ and png/).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/hostile_png.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/map_text.h"

namespace {

namespace fs = std::filesystem;
using sv::testing::Be16;
using sv::testing::Chunk;
using sv::testing::Digits;
using sv::testing::EncodePng;
using sv::testing::IhdrData;
using sv::testing::Lines;
using sv::testing::Parts;
using sv::testing::PngParts;
using sv::testing::PngSignature;
using sv::testing::Repeat;

// A blank and the three kinds of cell that draw something.
const std::string kCells = "0123";

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The map fuzzer's input: the starting scroll column, then the file's
// versions, one per load.
std::string MapInput(std::int16_t scroll, const std::vector<std::string>& versions) {
  // Low byte first, as the map fuzzer reads it: 60 gives 3C 00, and -3, which is FFFD in 16 bits,
  // gives FD FF.
  std::string input{static_cast<char>(scroll & 0xFF), static_cast<char>((scroll >> 8) & 0xFF)};
  // An empty version leaves two separators side by side, which the fuzzer splits into an empty
  // piece and takes as a deletion.
  for (std::size_t i = 0; i < versions.size(); ++i) input += (i == 0 ? "" : "=NEXT=") + versions[i];
  return input;
}

std::vector<std::pair<std::string, std::string>> MapSeeds() {
  std::string allBytes;
  for (int i = 0; i < 512; ++i) allBytes += static_cast<char>(i & 0xFF);
  // A row holds at most 255 bytes and a zero, so lines of 254, 255 and 300 fall on both sides of
  // that limit. In lead_byte_at_255 the 254 digits put 0x82 at index 254 and 0xA0 at index 255,
  // which the row needs for its zero.
  return {
      {"twelve_lines_of_40", MapInput(20, {Lines(Repeat(12, Digits(40, kCells)))})},
      {"reload_narrower_deleted_shorter",
       MapInput(60, {Lines(Repeat(12, Digits(100, kCells))), Lines(Repeat(12, Digits(40, kCells))), "",
                     Lines(Repeat(5, Digits(70, "1230")))})},
      {"lines_254_255_300",
       MapInput(0, {Digits(254, kCells) + "\r\n" + Digits(255, kCells) + "\r\n" + Digits(300, kCells) + "\r\n12\r\n"})},
      {"lf_only", MapInput(5, {Lines(Repeat(6, Digits(100, kCells)), "\n")})},
      {"byte_order_mark", MapInput(0, {"\xEF\xBB\xBF" + Lines(Repeat(12, Digits(40, kCells)))})},
      {"zero_byte_in_a_line", MapInput(0, {"12" + std::string(1, '\0') + Lines(Repeat(3, Digits(40, kCells)))})},
      {"lead_byte_before_crlf", MapInput(0, {"11\x81\r\n2222\r\n\x82\xA0\r\n3"})},
      {"lead_byte_at_255", MapInput(0, {Digits(254, kCells) + "\x82\xA0\r\n" + Lines(Repeat(11, Digits(40, kCells)))})},
      {"every_byte_value", MapInput(-3, {allBytes, allBytes.substr(1)})},
      {"narrow_map", MapInput(3, {Lines(Repeat(12, Digits(10, kCells)))})},
      {"blank_lines", MapInput(0, {"\r\n\r\n1\r\n\r\n"})},
  };
}

// Zeros are kept as bytes here, where a std::string made from a plain string literal would end at
// the first one.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Rows of `width` pixels of `pixelBytes` bytes, varied so that no filter or
// compression makes them trivial.
std::vector<std::string> Rows(int width, int height, int pixelBytes) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    // Row 0 starts 0, 37, 74, 111 and row 1 starts 11, 48, 85; byte 7 of row 0 wraps from 259 to
    // 3. PngSeeds relies on these values: rgb8_trns makes 0, 37, 74, the first pixel, transparent,
    // and grey4_trns 5, the low half of 37 (0x25).
    for (int i = 0; i < width * pixelBytes; ++i) row += static_cast<char>((i * 37 + y * 11) & 0xFF);
    rows.push_back(row);
  }
  return rows;
}

// Every kind of ancillary chunk the decoder skips, the compressed ones
// inflating to a megabyte each, before and after the image data.
std::string ChunkBomb(const std::string& png) {
  using namespace sv::testing;
  constexpr std::size_t kInflated = 1 << 20;
  // The PNG standard wants the colour profile and suggested palettes ahead of the image data,
  // while compressed text may stand on either side; only that kind appears again before the end.
  const std::string before = CompressedTextChunk(kInflated) + CompressedInternationalTextChunk(kInflated) +
                             IccProfileChunk(kInflated) + PlainTextChunk(64) + SuggestedPaletteChunk(64) +
                             ExifChunk(64) + PrivateChunk(64);
  return WithChunksBeforeEnd(WithChunksAfterHeader(png, before), CompressedTextChunk(kInflated));
}

std::vector<std::pair<std::string, std::string>> PngSeeds() {
  // Four RGB entries, numbered 0 to 3. At two bits a pixel, high bits first, palette2's row 0x1B
  // reads as entries 0, 1, 2, 3 and 0xE4 as 3, 2, 1, 0.
  const std::string palette = Bytes({0, 0, 0, 0xFF, 0, 0, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF});
  // Nine pixels a side is one more than the 8 x 8 block that PNG interlacing repeats, so a second
  // block starts on each axis.
  PngParts interlaced = Parts(9, 9, 8, sv::testing::kRgba, Rows(9, 9, 4));
  interlaced.interlaced = true;
  // 101 is two cells of 50 and a spare column, so the image is large enough for the PNG fuzzer's
  // two 50 x 50 cells.
  const std::string sheet = EncodePng(Parts(101, 50, 8, sv::testing::kRgba, Rows(101, 50, 4)));
  // Below eight bits a sample, Rows is given packed bytes, not pixels: nine 1-bit pixels take 2
  // bytes, and so do four 4-bit ones. The oversized header claims 100000 a side, above the 65536
  // the PNG fuzzer accepts, with no image data behind it.
  return {
      {"rgba8_sheet_101x50.png", sheet},
      {"rgb8.png", EncodePng(Parts(4, 3, 8, sv::testing::kRgb, Rows(4, 3, 3)))},
      {"rgb8_trns.png", EncodePng(Parts(4, 3, 8, sv::testing::kRgb, Rows(4, 3, 3), "", Be16(0) + Be16(37) + Be16(74)))},
      {"rgb16.png", EncodePng(Parts(3, 2, 16, sv::testing::kRgb, Rows(3, 2, 6)))},
      {"rgba16.png", EncodePng(Parts(3, 2, 16, sv::testing::kRgba, Rows(3, 2, 8)))},
      {"grey1.png", EncodePng(Parts(9, 2, 1, sv::testing::kGrey, Rows(2, 2, 1)))},
      {"grey4_trns.png", EncodePng(Parts(4, 2, 4, sv::testing::kGrey, Rows(2, 2, 1), "", Be16(5)))},
      {"grey8.png", EncodePng(Parts(5, 2, 8, sv::testing::kGrey, Rows(5, 2, 1)))},
      {"grey16_trns.png", EncodePng(Parts(2, 2, 16, sv::testing::kGrey, Rows(2, 2, 2), "", Be16(0x2500)))},
      {"grey_alpha8.png", EncodePng(Parts(3, 2, 8, sv::testing::kGreyAlpha, Rows(3, 2, 2)))},
      {"grey_alpha16.png", EncodePng(Parts(2, 2, 16, sv::testing::kGreyAlpha, Rows(2, 2, 4)))},
      {"palette2.png", EncodePng(Parts(4, 2, 2, sv::testing::kPalette, {Bytes({0x1B}), Bytes({0xE4})}, palette))},
      {"palette8_trns.png",
       EncodePng(Parts(4, 1, 8, sv::testing::kPalette, {Bytes({0, 1, 2, 3})}, palette, Bytes({0, 0x80})))},
      {"rgba8_interlaced.png", EncodePng(interlaced)},
      {"truncated.png", sheet.substr(0, sheet.size() / 2)},
      {"oversized_header.png",
       PngSignature() + Chunk("IHDR", IhdrData(100000, 100000, 8, sv::testing::kRgba, false)) + Chunk("IEND", "")},
      {"chunk_bomb.png", ChunkBomb(EncodePng(Parts(4, 3, 8, sv::testing::kRgba, Rows(4, 3, 4))))},
  };
}

void WriteAll(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& seeds) {
  // An existing folder is no error, so a second run rewrites the seeds and leaves files of other
  // names alone.
  fs::create_directories(folder);
  for (const auto& [name, bytes] : seeds) Write(folder / name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_seeds <corpus folder>\n");
    return 2;
  }
  WriteAll(fs::path(argv[1]) / "map", MapSeeds());
  WriteAll(fs::path(argv[1]) / "png", PngSeeds());
  return 0;
}
