// PNG files in and out, through libpng. Pixels are 0xAARRGGBB words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sv {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // row-major, width * height, 0xAARRGGBB
  bool hasAlpha = false;              // the file had an alpha channel or a tRNS chunk

  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Images above this many pixels are refused before anything is allocated.
inline constexpr std::uint64_t kMaxImagePixels = 16u * 1024u * 1024u;

// Decodes any PNG (grey, palette, 16-bit, interlaced...) to 8-bit RGBA; a
// tRNS chunk becomes alpha. std::nullopt with `error` set to the reason
// ("not a PNG file", "truncated file", "image too large: 100000 x 100000").
std::optional<RgbaImage> DecodePng(std::span<const unsigned char> bytes, std::string& error);

// Reads and decodes a file (a native path). `error` is the reason only,
// e.g. "No such file or directory".
std::optional<RgbaImage> ReadPngFile(const std::string& nativePath, std::string& error);

// Encodes an 8-bit RGBA PNG, appending it to `png`.
bool EncodePng(const RgbaImage& image, std::string& png, std::string& error);

}  // namespace sv
