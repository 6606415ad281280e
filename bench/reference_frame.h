// The plain way to draw one map frame by hand: fill an 800 x 300 buffer,
// then blend each cell's pre-scaled 25 x 25 image into it pixel by pixel.
// The yardstick for the kit's frame work.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/png_image.h"

namespace sv::bench {

inline constexpr int kFrameWidth = 800;
inline constexpr int kFrameHeight = 300;
inline constexpr int kCellSize = 25;
inline constexpr int kFrameColumns = 32;
inline constexpr int kFrameRows = 12;

// 25 x 25 pixels, 0xAARRGGBB.
using CellImage = std::vector<std::uint32_t>;
// Each cell's image, row by row from the top; nullptr for an empty cell.
using CellLayout = std::array<const std::uint32_t*, kFrameColumns * kFrameRows>;
using FrameBuffer = std::vector<std::uint32_t>;

// A 50 x 50 image at half size, sampled at the odd pixels (1, 3, ... 49).
CellImage HalveImage(const RgbaImage& image);

// Fills `frame` (kFrameWidth x kFrameHeight) with opaque black and blends
// every cell over it: alpha 0 keeps the buffer, 255 takes the image, and
// values between mix each channel, rounded.
void DrawReferenceFrame(const CellLayout& cells, FrameBuffer& frame);

}  // namespace sv::bench
