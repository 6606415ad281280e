// Test images: pixels that name their own position, and PNG files built
// byte by byte for the colour types, bit depths and chunks our own writer
// never produces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/png_image.h"

namespace sv::testing {

enum PngColourType { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

struct PngParts {
  int width = 0;
  int height = 0;
  int bitDepth = 8;
  PngColourType colourType = kRgba;
  // Packed samples of each row, big-endian, without the filter byte.
  std::vector<std::string> rows;
  std::string palette;       // PLTE data, 3 bytes an entry
  std::string transparency;  // tRNS data
  // Adam7; only for bit depths of 8 and more.
  bool interlaced = false;
  // Zero bytes compressed into the image data after the last row, which no
  // encoder writes but a decoder must get past.
  std::size_t zerosAfterRows = 0;
};

PngParts Parts(int width, int height, int bitDepth, PngColourType colourType, std::vector<std::string> rows,
               std::string palette = "", std::string transparency = "");

std::string Chunk(const std::string& type, const std::string& data);
std::string PngSignature();
std::string IhdrData(unsigned width, unsigned height, int bitDepth, PngColourType colourType, bool interlaced);
std::string EncodePng(const PngParts& parts);
// zlib's stream of `raw`, as IDAT and the compressed chunks hold it, then
// of `zerosAfter` zero bytes.
std::string Compress(const std::string& raw, std::size_t zerosAfter = 0);

// The bytes of a big-endian 16-bit or 32-bit value.
std::string Be16(unsigned value);
std::string Be32(unsigned value);

RgbaImage MakeImage(int width, int height, std::vector<std::uint32_t> pixels, bool hasAlpha = true);

// Opaque, with pixel (x, y) = 0xFF00xxyy: a wrong sample shows which pixel
// it took.
RgbaImage Numbered(int width, int height);

}  // namespace sv::testing
