/*
 * Builds a frame on the CPU from cell images that HalveImage has shrunk beforehand.
 * DrawReferenceFrame clears the buffer and hands each occupied cell to BlendCell, which mixes
 * channels through Mix. Sizes are not checked, so callers must supply full-sized buffers.
 */
#include "bench/reference_frame.h"

#include <algorithm>

namespace sv::bench {

namespace {

std::uint32_t Mix(std::uint32_t source, std::uint32_t target, std::uint32_t alpha, int shift) {
  const std::uint32_t s = (source >> shift) & 0xFF;
  const std::uint32_t t = (target >> shift) & 0xFF;
  // Adding 127 rounds to nearest: s 200, t 100, alpha 128 gives 38427 / 255 = 150. The result
  // never exceeds 255, so it cannot spill into the next channel.
  return ((s * alpha + t * (255 - alpha) + 127) / 255) << shift;
}

void BlendCell(const std::uint32_t* cell, std::uint32_t* topLeft) {
  for (int y = 0; y < kCellSize; ++y) {
    std::uint32_t* row = topLeft + static_cast<std::size_t>(y) * kFrameWidth;
    for (int x = 0; x < kCellSize; ++x) {
      const std::uint32_t pixel = cell[y * kCellSize + x];
      const std::uint32_t alpha = pixel >> 24;
      if (alpha == 255) {
        row[x] = pixel;
      } else if (alpha != 0) {
        row[x] =
            0xFF000000 | Mix(pixel, row[x], alpha, 16) | Mix(pixel, row[x], alpha, 8) | Mix(pixel, row[x], alpha, 0);
      }
    }
  }
}

}  // namespace

CellImage HalveImage(const RgbaImage& image) {
  CellImage cell(static_cast<std::size_t>(kCellSize) * kCellSize);
  for (int y = 0; y < kCellSize; ++y) {
    for (int x = 0; x < kCellSize; ++x) {
      // The last sample, x = y = 24, reads pixel (49, 49).
      cell[static_cast<std::size_t>(y * kCellSize + x)] =
          image.pixels[static_cast<std::size_t>((2 * y + 1) * image.width + 2 * x + 1)];
    }
  }
  return cell;
}

void DrawReferenceFrame(const CellLayout& cells, FrameBuffer& frame) {
  std::fill(frame.begin(), frame.end(), 0xFF000000);
  for (int r = 0; r < kFrameRows; ++r) {
    for (int c = 0; c < kFrameColumns; ++c) {
      const std::uint32_t* cell = cells[static_cast<std::size_t>(r * kFrameColumns + c)];
      if (cell == nullptr) continue;
      // Row 1, column 2 starts at 1 * 25 * 800 + 50 = 20050.
      BlendCell(cell, frame.data() + static_cast<std::size_t>(r) * kCellSize * kFrameWidth + c * kCellSize);
    }
  }
}

}  // namespace sv::bench
