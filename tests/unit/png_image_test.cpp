// PNG decoding of every colour type, before and after the kit's colour key,
// refusal of hostile input, and the write that never leaves a half-written
// file. Refusals of whole files are tabled through the kit in
// hostile_input_test.
#include "platform/png_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/image_fixtures.h"
#include "tests/support/inspectable_kit.h"
#include "tests/support/test_files.h"
#include "tools/png_file.h"

namespace sv {
namespace {

using testing::Be16;
using testing::Chunk;
using testing::EncodePng;
using testing::MakeImage;
using testing::Parts;
using testing::PngParts;

// Takes ints because 0x80 and above would not fit a signed char inside braces. Each value is cast
// and appended on its own, so zero bytes stay in the string instead of ending it.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Passes pointer and length, not a C string, because PNG bytes are full of zeros. On failure the
// optional is empty and `error` holds the reason.
std::optional<RgbaImage> Decode(const std::string& bytes, std::string& error) {
  return DecodePng({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, error);
}

// A file, what it decodes to, and what the kit holds of it: the same
// pixels where the file has alpha (a channel or a tRNS chunk), else with
// pure black made transparent, the colour key.
struct DecodeCase {
  std::string name;
  PngParts parts;
  // One word per pixel, 0xAARRGGBB, row by row from the top left: 0x80445566 is alpha 0x80, red
  // 0x44, green 0x55, blue 0x66.
  std::vector<std::uint32_t> pixels;
  bool hasAlpha;
  std::vector<std::uint32_t> keyed = {};  // after the colour key; empty: as decoded
};

// GoogleTest calls this to name the case in a failure message; without it the struct would be
// dumped as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// 5 x 5, so that each of the seven interlace passes has pixels.
PngParts InterlacedRgb() {
  std::vector<std::string> rows;
  for (int y = 0; y < 5; ++y) {
    std::string row;
    // No two pixels are alike, so one put in the wrong place by an interlace pass shows up. The
    // largest values, 200, 200 and 24 at x = y = 4, still fit a byte.
    for (int x = 0; x < 5; ++x) row += Bytes({x * 50, y * 50, x * 5 + y});
    rows.push_back(row);
  }
  PngParts parts = Parts(5, 5, 8, testing::kRgb, rows);
  parts.interlaced = true;
  return parts;
}

// Must use the same formula as InterlacedRgb, in plain row order: x = 2, y = 1 has red 100, green
// 50, blue 11 and so becomes 0xFF64320B.
std::vector<std::uint32_t> InterlacedRgbPixels() {
  std::vector<std::uint32_t> pixels;
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) pixels.push_back(0xFF000000 | (x * 50) << 16 | (y * 50) << 8 | (x * 5 + y));
  }
  return pixels;
}

// The same, with the one black pixel, the top left, keyed out.
std::vector<std::uint32_t> InterlacedRgbKeyed() {
  std::vector<std::uint32_t> pixels = InterlacedRgbPixels();
  pixels[0] = 0x00000000;
  return pixels;
}

// Three palette entries of three bytes each. The palettes must stay above kDecodeCases: objects in
// one file are initialised from top to bottom, and the table reads them while it is being built.
const std::string kThreeColours = Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99});

// Black, red and a blue-grey.
const std::string kBlackRedBlue = Bytes({0, 0, 0, 0xFF, 0, 0, 0x12, 0x34, 0x56});

// Samples under eight bits are packed from the high bit down: Grey2's 0x1B is 00 01 10 11, and
// each step of grey is worth 0x55. Sixteen-bit samples here repeat one byte, as in 0x8080, so the
// expected word is the same whether the low byte is dropped or the value is scaled. A tRNS chunk
// for grey or RGB names one colour, two bytes a sample at any depth; matching pixels keep their
// colour and get alpha 0. For a palette it lists alphas from index 0, and entries beyond its end
// are opaque.
const DecodeCase kDecodeCases[] = {
    {"Grey8",
     Parts(2, 1, 8, testing::kGrey, {Bytes({0x00, 0x80})}),
     {0xFF000000, 0xFF808080},
     false,
     {0x00000000, 0xFF808080}},
    {"Grey8WithTrns",
     Parts(3, 1, 8, testing::kGrey, {Bytes({0x00, 0x80, 0x40})}, "", Be16(0x40)),
     {0xFF000000, 0xFF808080, 0x00404040},
     true},
    {"Grey1",
     Parts(3, 1, 1, testing::kGrey, {Bytes({0xA0})}),
     {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF},
     false,
     {0xFFFFFFFF, 0x00000000, 0xFFFFFFFF}},
    {"Grey2",
     Parts(4, 1, 2, testing::kGrey, {Bytes({0x1B})}),
     {0xFF000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF},
     false,
     {0x00000000, 0xFF555555, 0xFFAAAAAA, 0xFFFFFFFF}},
    {"Grey4",
     Parts(2, 1, 4, testing::kGrey, {Bytes({0x5A})}),
     {0xFF555555, 0xFFAAAAAA},
     false,
     {0xFF555555, 0xFFAAAAAA}},
    {"Grey16WithTrns",
     Parts(2, 1, 16, testing::kGrey, {Be16(0x8080) + Be16(0xFFFF)}, "", Be16(0xFFFF)),
     {0xFF808080, 0x00FFFFFF},
     true},
    {"Grey16WithTrnsBlackStays",
     Parts(2, 1, 16, testing::kGrey, {Be16(0) + Be16(0x4040)}, "", Be16(0x4040)),
     {0xFF000000, 0x00404040},
     true},
    {"GreyAlpha8",
     Parts(2, 1, 8, testing::kGreyAlpha, {Bytes({0x00, 0xFF, 0x40, 0x80})}),
     {0xFF000000, 0x80404040},
     true},
    {"GreyAlpha16", Parts(1, 1, 16, testing::kGreyAlpha, {Be16(0x4040) + Be16(0x8080)}), {0x80404040}, true},
    // Indices 0, 1, 2 packed two bits each.
    {"Palette2",
     Parts(3, 1, 2, testing::kPalette, {Bytes({0x18})}, kThreeColours),
     {0xFF112233, 0xFF445566, 0xFF778899},
     false,
     {0xFF112233, 0xFF445566, 0xFF778899}},
    {"Palette2WithShortTrns",
     Parts(3, 1, 2, testing::kPalette, {Bytes({0x18})}, kThreeColours, Bytes({0x00, 0x80})),
     {0x00112233, 0x80445566, 0xFF778899},
     true},
    // Indices 0, 1, 2 packed four bits each; only index 0 has a tRNS entry.
    {"Palette4WithTrns",
     Parts(3, 1, 4, testing::kPalette, {Bytes({0x01, 0x20})}, kBlackRedBlue, Bytes({0x40})),
     {0x40000000, 0xFFFF0000, 0xFF123456},
     true},
    {"Palette8",
     Parts(2, 1, 8, testing::kPalette, {Bytes({2, 0})}, kThreeColours),
     {0xFF778899, 0xFF112233},
     false,
     {0xFF778899, 0xFF112233}},
    {"Palette8Black",
     Parts(3, 1, 8, testing::kPalette, {Bytes({0, 1, 2})}, kBlackRedBlue),
     {0xFF000000, 0xFFFF0000, 0xFF123456},
     false,
     {0x00000000, 0xFFFF0000, 0xFF123456}},
    {"Palette8WithTrns",
     Parts(3, 1, 8, testing::kPalette, {Bytes({0, 1, 2})}, kBlackRedBlue, Bytes({0xFF, 0x00})),
     {0xFF000000, 0x00FF0000, 0xFF123456},
     true},
    {"Rgb8",
     Parts(1, 2, 8, testing::kRgb, {Bytes({0x11, 0x22, 0x33}), Bytes({0xAA, 0xBB, 0xCC})}),
     {0xFF112233, 0xFFAABBCC},
     false,
     {0xFF112233, 0xFFAABBCC}},
    {"Rgb8WithTrns",
     Parts(2, 1, 8, testing::kRgb, {Bytes({0x11, 0x22, 0x33, 0x11, 0x22, 0x34})}, "",
           Be16(0x11) + Be16(0x22) + Be16(0x33)),
     {0x00112233, 0xFF112234},
     true},
    {"Rgb8WithTrnsBlackStays",
     Parts(2, 1, 8, testing::kRgb, {Bytes({0, 0, 0, 0x10, 0x20, 0x30})}, "", Be16(0x10) + Be16(0x20) + Be16(0x30)),
     {0xFF000000, 0x00102030},
     true},
    {"Rgb16",
     Parts(1, 1, 16, testing::kRgb, {Be16(0x1111) + Be16(0x2222) + Be16(0x3333)}),
     {0xFF112233},
     false,
     {0xFF112233}},
    {"Rgb16Black",
     Parts(2, 1, 16, testing::kRgb, {Be16(0) + Be16(0) + Be16(0) + Be16(0xFFFF) + Be16(0x8080) + Be16(0)}),
     {0xFF000000, 0xFFFF8000},
     false,
     {0x00000000, 0xFFFF8000}},
    {"Rgba8",
     Parts(2, 1, 8, testing::kRgba, {Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xFF})}),
     {0x44112233, 0xFF556677},
     true},
    {"Rgba16",
     Parts(1, 1, 16, testing::kRgba, {Be16(0x1111) + Be16(0x2222) + Be16(0x3333) + Be16(0x4444)}),
     {0x44112233},
     true},
    {"Rgba16BlackStays",
     Parts(2, 1, 16, testing::kRgba,
           {Be16(0x8080) + Be16(0x4040) + Be16(0) + Be16(0x8080) + Be16(0) + Be16(0) + Be16(0) + Be16(0xFFFF)}),
     {0x80804000, 0xFF000000},
     true},
    {"Rgb8Interlaced", InterlacedRgb(), InterlacedRgbPixels(), false, InterlacedRgbKeyed()},
};

// Carries no state; it only lets both tests below run over the same table, first on the decoder
// alone and then on the kit.
class DecodeColourType : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeColourType, GivesArgbWordsAndAlphaFlag) {
  const DecodeCase& c = GetParam();
  std::string error;
  std::optional<RgbaImage> image = Decode(EncodePng(c.parts), error);
  // Has to stop the test here, since the lines below dereference the optional.
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, c.parts.width);
  EXPECT_EQ(image->height, c.parts.height);
  EXPECT_EQ(image->pixels, c.pixels);
  EXPECT_EQ(image->hasAlpha, c.hasAlpha);
}

// The same files go through the disk and the kit's own loader. The "BlackStays" cases matter most
// here: their opaque black must survive, because a file that brings its own alpha is not colour
// keyed.
TEST_P(DecodeColourType, KitHoldsThePixelsAfterTheColourKey) {
  const DecodeCase& c = GetParam();
  testing::ScratchDir dir;
  dir.Write("sprite.png", EncodePng(c.parts));
  testing::InspectableKit kit;
  const ImageHandle image = kit.LoadImage(dir.Path() + "/sprite.png");
  ASSERT_NE(image, kFailed) << kit.LastError();
  const RgbaImage* loaded = kit.FindImage(image);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->width, c.parts.width);
  EXPECT_EQ(loaded->height, c.parts.height);
  // Each case without alpha spells out `keyed`, even where no pixel is black; those with alpha
  // leave it empty and are compared with the decoded pixels.
  EXPECT_EQ(loaded->pixels, c.keyed.empty() ? c.pixels : c.keyed);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(PngImage, DecodeColourType, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return info.param.name; });

std::string SmallRgba() {
  std::vector<std::string> rows;
  rows.reserve(3);
  // Sixteen bytes are four RGBA pixels. The rows are filled with 1, 41 and 81, so they differ from
  // each other.
  for (int y = 0; y < 3; ++y) rows.emplace_back(16, static_cast<char>(y * 40 + 1));
  return EncodePng(Parts(4, 3, 8, testing::kRgba, rows));
}

TEST(DecodePng, EveryTruncationFailsWithAReason) {
  const std::string whole = SmallRgba();
  for (std::size_t length = 0; length < whole.size(); ++length) {
    std::string error;
    EXPECT_FALSE(Decode(whole.substr(0, length), error)) << length;
    // The signature is eight bytes long, so lengths 1 to 7 cannot be recognised as PNG. From 8 on
    // the signature is whole and the fault is the missing rest, even when only the last byte is
    // gone.
    const char* expected = length == 0 ? "empty file" : length < 8 ? "not a PNG file" : "truncated file";
    EXPECT_EQ(error, expected) << length;
  }
}

TEST(DecodePng, RefusesACorruptChunk) {
  const std::string whole = SmallRgba();
  // Signature 8, chunk length and type 8, header data 13: offset 29 is the first byte of the IHDR
  // checksum.
  const std::size_t ihdrCrc = 8 + 8 + 13;
  // Signature 8, the whole IHDR chunk 25, IDAT's length and type 8, then the two-byte zlib header:
  // offset 43 is the first byte of deflate data. This relies on IDAT following IHDR directly.
  const std::size_t idatData = 8 + 25 + 8 + 2;
  const std::size_t idatCrc = whole.size() - 12 - 4;  // IEND is the last 12 bytes
  const std::pair<std::size_t, const char*> cases[] = {
      {ihdrCrc, "IHDR: CRC error"},
      {idatCrc, "IDAT: CRC error"},
      // Inflating comes first: the damage shows as bad compressed data.
      {idatData, "IDAT: "},
  };
  for (const auto& [offset, expected] : cases) {
    std::string corrupt = whole;
    // Flipping one bit always changes the byte, whatever its value; setting a fixed value might
    // not.
    corrupt[offset] = static_cast<char>(corrupt[offset] ^ 0x01);
    std::string error;
    EXPECT_FALSE(Decode(corrupt, error)) << offset;
    // Compares only the start of the message, as the table leaves open what follows "IDAT: ".
    EXPECT_EQ(error.rfind(expected, 0), 0u) << offset << ": " << error;
  }
}

TEST(DecodePng, RefusesText) {
  std::string error;
  // Longer than a signature, so it is refused for its content and not for its length.
  EXPECT_FALSE(Decode("width=50 height=50\nthis is not an image\n", error));
  EXPECT_EQ(error, "not a PNG file");
}

// A header and a little image data: enough for the header to be judged.
std::string HeaderOnly(unsigned width, unsigned height) {
  // There is no IEND and too little data for real pixels, so decoding fails in any case; the tests
  // tell by the message how far it got.
  return testing::PngSignature() + Chunk("IHDR", testing::IhdrData(width, height, 8, testing::kRgba, false)) +
         Chunk("IDAT", Bytes({0x78, 0x9C, 0x63, 0x00, 0x00}));
}

TEST(DecodePng, RefusesOversizedDimensionsFromTheHeader) {
  struct Size {
    unsigned width, height;
  };
  // Over the pixel limit, or absurdly long on one side.
  for (Size size : {Size{100000, 100000}, Size{4097, 4096}, Size{70000, 1}, Size{1, 70000}, Size{0x7FFFFFFF, 1}}) {
    std::string error;
    EXPECT_FALSE(Decode(HeaderOnly(size.width, size.height), error));
    // 4097 x 4096 is one column of 4096 pixels over the limit of 16,777,216. 70000 x 1 is far
    // below that count and must fail for its side alone. The exact message proves that the size
    // was the reason, not the missing data.
    EXPECT_EQ(error, "image too large: " + std::to_string(size.width) + " x " + std::to_string(size.height));
  }
}

TEST(DecodePng, AcceptsDimensionsAtTheLimit) {
  // 4096 x 4096 is exactly the limit: it gets past the header check and
  // fails only for want of image data.
  std::string error;
  EXPECT_FALSE(Decode(HeaderOnly(4096, 4096), error));
  // Without this check an empty message would satisfy the search below.
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(error.find("image too large"), std::string::npos) << error;
}

// Alpha from 0 at the left to 255 at the right.
RgbaImage Gradient(int width, int height) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The max keeps a one-pixel-wide image from dividing by zero. At width 7 the alphas run 0,
      // 42, 85 and so on up to 255.
      auto alpha = static_cast<std::uint32_t>((x * 255) / std::max(width - 1, 1));
      // The channels stay apart only for small images: x * 7 passes 255 at x = 37 and y * 11 at y
      // = 24, and would then spill into the next channel. The left column has alpha 0 but still
      // carries colour, which the round trip must keep.
      pixels.push_back(alpha << 24 | static_cast<std::uint32_t>(x * 7) << 16 | static_cast<std::uint32_t>(y * 11) << 8 |
                       static_cast<std::uint32_t>(x + y));
    }
  }
  return MakeImage(width, height, pixels);
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no set order, so names are sorted before comparing. Dot files are
  // listed too, so a leftover temporary file would show.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WritePngFile, RoundTripsEveryChannelAndReplacesTheFile) {
  sv::testing::ScratchDir dir;
  const std::string path = dir.Path() + "/out.png";
  dir.Write("out.png", "old contents");
  const RgbaImage image = Gradient(7, 3);
  std::string error;
  ASSERT_TRUE(WritePngFile(path, image, error)) << error;
  std::optional<RgbaImage> back = ReadPngFile(path, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->width, 7);
  EXPECT_EQ(back->height, 3);
  EXPECT_EQ(back->pixels, image.pixels);
  EXPECT_TRUE(back->hasAlpha);
  // The old file was replaced under its own name, and nothing else was left beside it.
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"out.png"});
}

TEST(WritePngFile, FailsWithoutLeavingAnything) {
  struct Case {
    const char* destination;
    RgbaImage image;
    // `$` stands for the full destination path, known only once the scratch folder exists. Each
    // message needs one: without it the replace below would throw.
    std::string error;
  };
  const Case cases[] = {
      {"missing/out.png", Gradient(2, 2), "cannot write $: No such file or directory"},
      {"folder", Gradient(2, 2), "cannot write $: Is a directory"},
      {"out.png", MakeImage(2, 2, {1, 2, 3}), "cannot encode $: invalid image"},
      {"out.png", RgbaImage{}, "cannot encode $: invalid image"},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case, so that leftovers of one cannot hide in the next. "folder" is
    // both the destination of the second case and the one entry expected at the end.
    sv::testing::ScratchDir dir;
    dir.MakeDir("folder");
    std::string error;
    const std::string path = dir.Path() + "/" + c.destination;
    EXPECT_FALSE(WritePngFile(path, c.image, error)) << c.destination;
    std::string expected = c.error;
    expected.replace(expected.find('$'), 1, path);
    EXPECT_EQ(error, expected) << c.destination;
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"folder"}) << c.destination;
  }
}

}  // namespace
}  // namespace sv
