// The pixel loops of the in-memory kit. Blit runs hundreds of times a frame,
// so its rows are plain pointer loops with the common alphas (0 and 255)
// taken before any arithmetic, and images drawn often are cut into runs
// that are copied or skipped whole.
#include "platform/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace sv {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000;

// round(v / 255) in each 16-bit lane, for lane values up to 255 * 255.
constexpr std::uint32_t DivideLanesBy255(std::uint32_t lanes) {
  lanes += 0x00800080;
  return ((lanes + ((lanes >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
}

// dst + (src - dst) * alpha / 255, rounded, for red, green and blue; the
// result's alpha is src "over" dst. Two channels share each multiply.
constexpr std::uint32_t Blend(std::uint32_t src, std::uint32_t dst, std::uint32_t alpha) {
  std::uint32_t rest = 255 - alpha;
  std::uint32_t redBlue = (src & 0x00FF00FF) * alpha + (dst & 0x00FF00FF) * rest;
  // The source's alpha lane counts as 255, so that lane becomes
  // alpha + dstAlpha * (255 - alpha) / 255.
  std::uint32_t greenAlpha = (((src >> 8) & 0xFF) | 0x00FF0000) * alpha + ((dst >> 8) & 0x00FF00FF) * rest;
  return DivideLanesBy255(redBlue) | (DivideLanesBy255(greenAlpha) << 8);
}

// glibc's wmemset uses the widest stores the processor has, where a plain
// loop is compiled for the oldest: a whole-window fill takes half the time.
// Where wchar_t is 16 bits (Windows) it cannot hold a pixel: a plain fill.
void FillPixels(std::uint32_t* first, std::size_t count, std::uint32_t argb) {
  if constexpr (sizeof(wchar_t) == sizeof(std::uint32_t)) {
    std::wmemset(reinterpret_cast<wchar_t*>(first), static_cast<wchar_t>(argb), count);
  } else {
    std::fill_n(first, count, argb);
  }
}

// Copies `count` pixels from `src`, stepping by `step` (1, or -1 to mirror).
template <int step>
void CopyOpaqueRow(const std::uint32_t* src, std::uint32_t* dst, int count) {
  for (int i = 0; i < count; ++i, src += step) dst[i] = *src | kOpaque;
}

template <int step>
void BlendRow(const std::uint32_t* src, std::uint32_t* dst, int count) {
  for (int i = 0; i < count; ++i, src += step) {
    std::uint32_t pixel = *src;
    std::uint32_t alpha = pixel >> 24;
    if (alpha == 255) {
      dst[i] = pixel;
    } else if (alpha != 0) {
      dst[i] = Blend(pixel, dst[i], alpha);
    }
  }
}

// The half-open span [first, last) of `extent` covered by `length` pixels
// starting at `origin`.
struct Span {
  int first;
  int last;
};

Span Clip(int origin, int length, int extent) {
  long long first = std::max<long long>(origin, 0);
  long long last = std::min<long long>(static_cast<long long>(origin) + length, extent);
  return {static_cast<int>(first), static_cast<int>(std::max(first, last))};
}

// Source index of each destination pixel along one axis.
std::vector<int> NearestIndices(int sourceLength, int destinationLength, double scale) {
  std::vector<int> indices(static_cast<std::size_t>(destinationLength));
  for (int i = 0; i < destinationLength; ++i) {
    double source = std::floor((i + 0.5) / scale);
    indices[static_cast<std::size_t>(i)] = static_cast<int>(std::clamp(source, 0.0, sourceLength - 1.0));
  }
  return indices;
}

// How many pixels i have their centre inside the scaled length:
// i + 0.5 < scale * length.
long long ScaledLength(int length, double scale) {
  return std::max(0LL, static_cast<long long>(std::ceil(scale * length - 0.5)));
}

// Runs cost more than testing each pixel once they average under this many
// pixels.
constexpr std::size_t kMinPixelsPerRun = 8;

}  // namespace

RunImage::RunImage(RgbaImage image) : image_(std::move(image)) {
  if (image_.width <= 0 || image_.height <= 0) return;
  rowStarts_.reserve(static_cast<std::size_t>(image_.height) + 1);
  for (int y = 0; y < image_.height; ++y) {
    rowStarts_.push_back(runs_.size());
    const std::uint32_t* row = image_.pixels.data() + static_cast<std::size_t>(y) * image_.width;
    for (int x = 0; x < image_.width;) {
      const std::uint32_t alpha = row[x] >> 24;
      int end = x + 1;
      if (alpha == 0) {
        while (end < image_.width && (row[end] >> 24) == 0) ++end;
      } else if (alpha == 255) {
        while (end < image_.width && (row[end] >> 24) == 255) ++end;
        runs_.push_back({x, end, true});
      } else {
        while (end < image_.width && (row[end] >> 24) != 0 && (row[end] >> 24) != 255) ++end;
        runs_.push_back({x, end, false});
      }
      x = end;
    }
  }
  rowStarts_.push_back(runs_.size());
  if (runs_.size() * kMinPixelsPerRun > image_.pixels.size()) {
    runs_ = {};
    rowStarts_ = {};
  }
}

Canvas::Canvas(int width, int height) { Resize(width, height); }

Canvas::Canvas(const Canvas& other) : width_(other.width_), height_(other.height_) {
  AllocateOwnPixels();
  if (other.pendingFill_) {
    pendingFill_ = other.pendingFill_;
  } else {
    std::copy(other.data_, other.data_ + PixelCount(), data_);
  }
}

Canvas& Canvas::operator=(const Canvas& other) {
  if (this == &other) return *this;
  Canvas copy(other);
  width_ = copy.width_;
  height_ = copy.height_;
  own_ = std::move(copy.own_);
  data_ = own_.get();
  pendingFill_ = copy.pendingFill_;
  return *this;
}

void Canvas::AllocateOwnPixels() {
  // Uninitialised on purpose: nothing is written until it is drawn.
  own_.reset(new std::uint32_t[PixelCount()]);
  data_ = own_.get();
}

void Canvas::Resize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  AllocateOwnPixels();
  pendingFill_ = kOpaqueBlack;
}

// Its own pixels are given up meanwhile: a canvas the size of a window is
// worth not keeping twice. A pending fill stays pending, now for `pixels`.
void Canvas::DrawInto(std::uint32_t* pixels) {
  if (!pendingFill_) std::memmove(pixels, data_, PixelCount() * sizeof *data_);
  data_ = pixels;
  own_.reset();
}

void Canvas::DrawIntoOwnPixels() {
  if (DrawsIntoOwnPixels()) return;
  const std::uint32_t* borrowed = data_;
  AllocateOwnPixels();
  if (!pendingFill_) std::copy(borrowed, borrowed + PixelCount(), data_);
}

void Canvas::WritePendingFill() const {
  if (!pendingFill_) return;
  FillPixels(data_, PixelCount(), *pendingFill_);
  pendingFill_.reset();
}

void Canvas::Fill(std::uint32_t argb) { pendingFill_ = argb; }

void Canvas::FillRect(int x1, int y1, int x2, int y2, std::uint32_t argb) {
  int left = std::clamp(x1, 0, width_);
  int right = std::clamp(x2, 0, width_);
  int top = std::clamp(y1, 0, height_);
  int bottom = std::clamp(y2, 0, height_);
  if (left >= right || top >= bottom) return;
  if (left == 0 && right == width_ && top == 0 && bottom == height_) {
    Fill(argb);
    return;
  }
  WritePendingFill();
  for (int y = top; y < bottom; ++y) {
    FillPixels(data_ + static_cast<std::size_t>(y) * width_ + left, static_cast<std::size_t>(right - left), argb);
  }
}

void Canvas::Blit(const RgbaImage& image, int x, int y, bool transparent, bool mirrored) {
  Span columns = Clip(x, image.width, width_);
  Span rows = Clip(y, image.height, height_);
  int count = columns.last - columns.first;
  if (count <= 0) return;
  WritePendingFill();
  // Column of the source pixel drawn first; mirrored rows are read backwards.
  int skipped = columns.first - x;
  int firstColumn = mirrored ? image.width - 1 - skipped : skipped;
  for (int dy = rows.first; dy < rows.last; ++dy) {
    const std::uint32_t* src = image.pixels.data() + static_cast<std::size_t>(dy - y) * image.width + firstColumn;
    std::uint32_t* dst = data_ + static_cast<std::size_t>(dy) * width_ + columns.first;
    if (transparent) {
      mirrored ? BlendRow<-1>(src, dst, count) : BlendRow<1>(src, dst, count);
    } else {
      mirrored ? CopyOpaqueRow<-1>(src, dst, count) : CopyOpaqueRow<1>(src, dst, count);
    }
  }
}

void Canvas::Blit(const RunImage& image, int x, int y, bool transparent, bool mirrored) {
  if (!transparent || mirrored || image.rowStarts_.empty()) {
    Blit(image.image_, x, y, transparent, mirrored);
    return;
  }
  const RgbaImage& pixels = image.image_;
  Span columns = Clip(x, pixels.width, width_);
  Span rows = Clip(y, pixels.height, height_);
  if (columns.last <= columns.first) return;
  WritePendingFill();
  // The source columns that land on the canvas.
  const int shownFirst = columns.first - x;
  const int shownLast = columns.last - x;
  for (int dy = rows.first; dy < rows.last; ++dy) {
    const auto sourceRow = static_cast<std::size_t>(dy - y);
    const std::uint32_t* src = pixels.pixels.data() + sourceRow * pixels.width;
    std::uint32_t* dst = data_ + static_cast<std::size_t>(dy) * width_;
    for (std::size_t k = image.rowStarts_[sourceRow]; k < image.rowStarts_[sourceRow + 1]; ++k) {
      const RunImage::Run& run = image.runs_[k];
      const int first = std::max(run.first, shownFirst);
      const int last = std::min(run.last, shownLast);
      if (first >= last) continue;
      if (run.opaque) {
        std::copy(src + first, src + last, dst + (x + first));
      } else {
        BlendRow<1>(src + first, dst + (x + first), last - first);
      }
    }
  }
}

RgbaImage ScaleNearest(const RgbaImage& image, double scale) {
  RgbaImage scaled;
  scaled.hasAlpha = image.hasAlpha;
  if (!(scale > 0.0) || !std::isfinite(scale)) return scaled;
  // Each side is held to the limit before the two are multiplied (and
  // before a double too large for long long is converted): sides of 2^33
  // and 2^31 would multiply to 2^64, which wraps round to 0.
  const auto limit = static_cast<double>(kMaxImagePixels);
  if (scale * image.width > limit || scale * image.height > limit) return scaled;
  long long width = ScaledLength(image.width, scale);
  long long height = ScaledLength(image.height, scale);
  if (width == 0 || height == 0 || static_cast<std::uint64_t>(width) * height > kMaxImagePixels) return scaled;
  scaled.width = static_cast<int>(width);
  scaled.height = static_cast<int>(height);
  std::vector<int> sourceColumns = NearestIndices(image.width, scaled.width, scale);
  std::vector<int> sourceRows = NearestIndices(image.height, scaled.height, scale);
  scaled.pixels.resize(static_cast<std::size_t>(width) * height);
  std::uint32_t* out = scaled.pixels.data();
  for (int sourceRow : sourceRows) {
    const std::uint32_t* in = image.pixels.data() + static_cast<std::size_t>(sourceRow) * image.width;
    for (int sourceColumn : sourceColumns) *out++ = in[sourceColumn];
  }
  return scaled;
}

void KeyOutBlack(RgbaImage& image) {
  for (std::uint32_t& pixel : image.pixels) {
    if ((pixel & 0x00FFFFFF) == 0) pixel = 0;
  }
}

}  // namespace sv
