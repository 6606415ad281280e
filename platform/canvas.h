// An ARGB pixel buffer and the few ways the kit draws into it: boxes and
// images, nearest-neighbour, alpha-blended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/png_image.h"

namespace sv {

// An image whose rows are cut into runs of opaque and of partly transparent
// pixels, fully transparent ones left out, so that a transparent draw
// copies or skips whole runs instead of testing every pixel. An image so
// ragged that its runs would outweigh that is drawn pixel by pixel.
class RunImage {
 public:
  RunImage() = default;
  explicit RunImage(RgbaImage image);

  const RgbaImage& Image() const { return image_; }

 private:
  friend class Canvas;
  // Source columns [first, last) of one row.
  struct Run {
    int first;
    int last;
    bool opaque;
  };

  RgbaImage image_;
  std::vector<Run> runs_;  // row after row
  // Row y's runs are runs_[rowStarts_[y]] up to runs_[rowStarts_[y + 1]];
  // empty when the image has no runs.
  std::vector<std::size_t> rowStarts_;
};

// A fill of the whole canvas is only written when something draws over it
// or reads it, so a frame that is cleared and then covered is written once,
// and a new canvas that moves into a window's pixels before any drawing
// never touches memory of its own.
class Canvas {
 public:
  Canvas(int width, int height);
  // A copy draws into pixels of its own, whatever the original draws into.
  Canvas(const Canvas& other);
  Canvas& operator=(const Canvas& other);

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::uint32_t* Pixels() const {
    WritePendingFill();
    return data_;
  }
  std::uint32_t At(int x, int y) const { return Pixels()[static_cast<std::size_t>(y) * width_ + x]; }
  // Back to pixels of its own, opaque black.
  void Resize(int width, int height);

  // Draws into `pixels` (Width() x Height(), rows packed) from now on,
  // taking the picture along, until DrawIntoOwnPixels takes it back. The
  // owner of `pixels` keeps them alive until then. Lets a window's own
  // memory be the canvas, with no copy per frame.
  void DrawInto(std::uint32_t* pixels);
  void DrawIntoOwnPixels();
  bool DrawsIntoOwnPixels() const { return data_ == own_.get(); }
  // Reading writes a pending fill first; memory that others read directly
  // (a window surface drawn into) needs this before they look.
  void WritePendingFill() const;

  void Fill(std::uint32_t argb);
  // Fills [x1, x2) x [y1, y2), clipped to the canvas.
  void FillRect(int x1, int y1, int x2, int y2, std::uint32_t argb);
  // Draws `image` 1:1 with its top-left corner at (x, y), clipped. With
  // `transparent`, alpha 0 leaves the canvas untouched, 255 replaces it and
  // values between blend; without it the image is drawn opaque.
  void Blit(const RgbaImage& image, int x, int y, bool transparent, bool mirrored);
  // The same picture, by runs where they help.
  void Blit(const RunImage& image, int x, int y, bool transparent, bool mirrored);

 private:
  std::size_t PixelCount() const { return static_cast<std::size_t>(width_) * height_; }
  // Pixels of its own, not yet written to.
  void AllocateOwnPixels();

  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<std::uint32_t[]> own_;
  std::uint32_t* data_ = nullptr;  // own_, or the pixels given to DrawInto
  // The colour of every pixel, while that is not yet written.
  mutable std::optional<std::uint32_t> pendingFill_;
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
