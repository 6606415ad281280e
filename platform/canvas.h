// An ARGB pixel buffer and the few ways the kit draws into it: boxes and
// images, nearest-neighbour, alpha-blended.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/png_image.h"

namespace sv {

class Canvas {
 public:
  Canvas(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::uint32_t* Pixels() const { return pixels_.data(); }
  std::uint32_t At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  void Resize(int width, int height);

  void Fill(std::uint32_t argb);
  // Fills [x1, x2) x [y1, y2), clipped to the canvas.
  void FillRect(int x1, int y1, int x2, int y2, std::uint32_t argb);
  // Draws `image` 1:1 with its top-left corner at (x, y), clipped. With
  // `transparent`, alpha 0 leaves the canvas untouched, 255 replaces it and
  // values between blend; without it the image is drawn opaque.
  void Blit(const RgbaImage& image, int x, int y, bool transparent, bool mirrored);

 private:
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;
};

// `image` scaled by `scale` with nearest-neighbour sampling: destination
// pixel i takes source pixel floor((i + 0.5) / scale), so a 50 -> 25
// reduction takes the odd pixels 1, 3, ... 49. Pixel i exists when
// i + 0.5 < scale * width. The result is empty (0 x 0) for a scale that is
// not positive or a size above kMaxImagePixels.
RgbaImage ScaleNearest(const RgbaImage& image, double scale);

// Makes pure black pixels transparent: the colour key of images without alpha.
void KeyOutBlack(RgbaImage& image);

}  // namespace sv
