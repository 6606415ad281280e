// The canvas's pixel operations, each against a plain per-pixel statement of
// what it should give.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image_fixtures.h"

namespace sv {
namespace {

using testing::MakeImage;
using testing::Numbered;

constexpr std::uint32_t kBackground = 0xFF203040;

Canvas Filled(int width, int height, std::uint32_t argb) {
  Canvas canvas(width, height);
  canvas.Fill(argb);
  return canvas;
}

TEST(ScaleNearest, HalvingTakesTheOddPixels) {
  const RgbaImage scaled = ScaleNearest(Numbered(50, 50), 0.5);
  ASSERT_EQ(scaled.width, 25);
  ASSERT_EQ(scaled.height, 25);
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 25; ++x) {
      EXPECT_EQ(scaled.At(x, y), 0xFF000000u | static_cast<std::uint32_t>(2 * x + 1) << 8 | (2 * y + 1))
          << x << "," << y;
    }
  }
}

TEST(ScaleNearest, SizeAndSamplesFollowThePixelCentres) {
  struct Case {
    int width;
    double scale;
    std::vector<int> columns;  // source column of each destination pixel
  };
  const Case cases[] = {
      {3, 0.5, {1}},         // centres 0.5 < 1.5; 1.5 is not
      {2, 1.5, {0, 1, 1}},   // 3 pixels from 2
      {4, 0.75, {0, 2, 3}},  // floor(0.67), floor(2), floor(3.33)
      {3, 2.0, {0, 0, 1, 1, 2, 2}},
      {5, 1.0, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    const RgbaImage scaled = ScaleNearest(Numbered(c.width, 4), c.scale);
    std::vector<int> columns;
    for (int x = 0; x < scaled.width; ++x) columns.push_back(static_cast<int>((scaled.At(x, 0) >> 8) & 0xFF));
    EXPECT_EQ(columns, c.columns) << c.width << " by " << c.scale;
  }
}

TEST(ScaleNearest, GivesAnEmptyImageWhenNothingIsLeft) {
  for (double scale : {0.5 /* 1 -> 0.5: no pixel centre inside */, 0.0, -1.0, std::nan("")}) {
    const RgbaImage scaled = ScaleNearest(Numbered(1, 1), scale);
    EXPECT_EQ(scaled.width, 0) << scale;
    EXPECT_TRUE(scaled.pixels.empty()) << scale;
  }
  EXPECT_TRUE(ScaleNearest(Numbered(50, 50), 1000.0).pixels.empty());  // over the size limit
}

std::uint32_t Channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xFF; }

// dst + (src - dst) * a / 255 rounded, per colour channel, over an opaque dst.
std::uint32_t ReferenceBlend(std::uint32_t src, std::uint32_t dst) {
  std::uint32_t alpha = src >> 24;
  std::uint32_t out = 0xFF000000;
  for (int shift : {0, 8, 16}) {
    double s = Channel(src, shift), d = Channel(dst, shift);
    out |= static_cast<std::uint32_t>(std::lround(d + (s - d) * alpha / 255.0)) << shift;
  }
  return out;
}

TEST(CanvasBlit, BlendsEveryAlphaExactly) {
  const std::uint32_t colours[][2] = {
      {0x00FF0000, 0xFF0000FF}, {0x00FFFFFF, 0xFF000000}, {0x0012F0A5, 0xFFEE0F5A}, {0x00000000, 0xFFFFFFFF}};
  for (const auto& [colour, background] : colours) {
    for (std::uint32_t alpha = 0; alpha <= 255; ++alpha) {
      const std::uint32_t src = alpha << 24 | colour;
      Canvas canvas = Filled(1, 1, background);
      canvas.Blit(MakeImage(1, 1, {src}), 0, 0, true, false);
      const std::uint32_t expected = alpha == 0 ? background : alpha == 255 ? src : ReferenceBlend(src, background);
      ASSERT_EQ(canvas.At(0, 0), expected) << std::hex << src << " over " << background;
    }
  }
}

TEST(CanvasBlit, HalfAlphaBlendsHalfWay) {
  Canvas canvas = Filled(1, 1, 0xFF0000FF);
  canvas.Blit(MakeImage(1, 1, {0x80FF0000}), 0, 0, true, false);
  EXPECT_EQ(canvas.At(0, 0), 0xFF80007Fu);
}

TEST(CanvasBlit, WithoutTransparencyDrawsEveryPixelOpaque) {
  Canvas canvas = Filled(3, 1, kBackground);
  canvas.Blit(MakeImage(3, 1, {0x00123456, 0x80ABCDEF, 0xFF010203}), 0, 0, false, false);
  EXPECT_EQ(canvas.At(0, 0), 0xFF123456u);
  EXPECT_EQ(canvas.At(1, 0), 0xFFABCDEFu);
  EXPECT_EQ(canvas.At(2, 0), 0xFF010203u);
}

// What Blit should leave at canvas pixel (cx, cy).
std::uint32_t Expected(const RgbaImage& image, int x, int y, bool mirrored, int cx, int cy) {
  long long ix = static_cast<long long>(cx) - x, iy = static_cast<long long>(cy) - y;
  if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height) return kBackground;
  if (mirrored) ix = image.width - 1 - ix;
  return image.At(static_cast<int>(ix), static_cast<int>(iy));
}

TEST(CanvasBlit, ClipsAtEveryEdgeMirroredOrNot) {
  const RgbaImage image = Numbered(4, 3);
  struct Position {
    int x, y;
  };
  const Position positions[] = {{1, 1},
                                {-2, 0},
                                {4, 1},
                                {1, -2},
                                {1, 4},
                                {-3, -2},
                                {5, 4},
                                {-4, 0},
                                {6, 0},
                                {0, -3},
                                {0, 6},
                                {INT_MIN, 0},
                                {INT_MAX, 0},
                                {0, INT_MAX},
                                {-1, -1},
                                {3, 3},
                                {INT_MAX - 1, INT_MIN}};
  for (bool mirrored : {false, true}) {
    for (const Position& p : positions) {
      Canvas canvas = Filled(6, 5, kBackground);
      canvas.Blit(image, p.x, p.y, true, mirrored);
      for (int cy = 0; cy < 5; ++cy) {
        for (int cx = 0; cx < 6; ++cx) {
          ASSERT_EQ(canvas.At(cx, cy), Expected(image, p.x, p.y, mirrored, cx, cy))
              << "at " << p.x << "," << p.y << (mirrored ? " mirrored" : "") << ", pixel " << cx << "," << cy;
        }
      }
    }
  }
}

TEST(CanvasFillRect, FillsTheHalfOpenRectangleClipped) {
  struct Box {
    int x1, y1, x2, y2;
  };
  const Box boxes[] = {{1, 1, 3, 4},
                       {-5, -5, 2, 2},
                       {4, 3, 100, 100},
                       {0, 0, 800, 600},
                       {3, 3, 3, 5},
                       {5, 1, 2, 4},
                       {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                       {6, 0, 9, 5}};
  for (const Box& b : boxes) {
    Canvas canvas = Filled(6, 5, kBackground);
    canvas.FillRect(b.x1, b.y1, b.x2, b.y2, 0xFFFFFFFF);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        bool inside = x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2;
        ASSERT_EQ(canvas.At(x, y), inside ? 0xFFFFFFFF : kBackground)
            << b.x1 << "," << b.y1 << "-" << b.x2 << "," << b.y2 << " at " << x << "," << y;
      }
    }
  }
}

TEST(KeyOutBlack, ClearsOnlyPureBlack) {
  RgbaImage image = MakeImage(4, 1, {0xFF000000, 0xFF000001, 0xFF010000, 0xFFFFFFFF});
  KeyOutBlack(image);
  EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{0x00000000, 0xFF000001, 0xFF010000, 0xFFFFFFFF}));
}

}  // namespace
}  // namespace sv
