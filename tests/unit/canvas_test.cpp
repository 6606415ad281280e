// The canvas's pixel operations, each against a plain per-pixel statement of
// what it should give.
#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/image_fixtures.h"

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
      // Numbered holds the column in bits 8 to 15 and the row in bits 0 to 7, so a pixel names its
      // own source. Destination x has its centre at x + 0.5, which halving takes from 2x + 1: x =
      // 3 comes from column 7.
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
  // A destination pixel x exists if x + 0.5 < width * scale, and it samples floor((x + 0.5) /
  // scale). For width 2 at 1.5 the limit is 3, and the centres 0.5, 1.5 and 2.5 land on 0.33, 1
  // and 1.67, hence columns 0, 1, 1.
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
    columns.reserve(static_cast<std::size_t>(scaled.width));
    // The column is read back from a single byte, so the source widths must not go over 256.
    for (int x = 0; x < scaled.width; ++x) columns.push_back(static_cast<int>((scaled.At(x, 0) >> 8) & 0xFF));
    EXPECT_EQ(columns, c.columns) << c.width << " by " << c.scale;
  }
}

TEST(ScaleNearest, GivesAnEmptyImageWhenNothingIsLeft) {
  // NaN compares false with everything, so a guard written as scale <= 0 would let it through.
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
    double s = Channel(src, shift);
    double d = Channel(dst, shift);
    // s and d are doubles, so s - d can go negative without wrapping although alpha is unsigned.
    // The exact value never ends in one half, because 255 is odd, so how lround breaks ties does
    // not matter.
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
  // Red is 0 + 255 * 128 / 255 = 128 (0x80) and blue is 255 - 128 = 127 (0x7F); the result stays
  // opaque.
  EXPECT_EQ(canvas.At(0, 0), 0xFF80007Fu);
}

TEST(CanvasBlit, WithoutTransparencyDrawsEveryPixelOpaque) {
  Canvas canvas = Filled(3, 1, kBackground);
  // With the fourth argument false the source alpha is replaced by 0xFF, so even the pixel with
  // alpha 0 must show its colour.
  canvas.Blit(MakeImage(3, 1, {0x00123456, 0x80ABCDEF, 0xFF010203}), 0, 0, false, false);
  EXPECT_EQ(canvas.At(0, 0), 0xFF123456u);
  EXPECT_EQ(canvas.At(1, 0), 0xFFABCDEFu);
  EXPECT_EQ(canvas.At(2, 0), 0xFF010203u);
}

// What Blit should leave at canvas pixel (cx, cy).
std::uint32_t Expected(const RgbaImage& image, int x, int y, bool mirrored, int cx, int cy) {
  // Widened before subtracting: positions go down to INT_MIN, and cx - INT_MIN does not fit an
  // int.
  long long ix = static_cast<long long>(cx) - x;
  long long iy = static_cast<long long>(cy) - y;
  if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height) return kBackground;
  // The flip comes after the bounds check because mirroring turns the image within its own
  // rectangle: for width 4 at x = 1, canvas column 1 shows image column 3. No blending is needed,
  // since Numbered pixels are opaque.
  if (mirrored) ix = image.width - 1 - ix;
  return image.At(static_cast<int>(ix), static_cast<int>(iy));
}

TEST(CanvasBlit, ClipsAtEveryEdgeMirroredOrNot) {
  const RgbaImage image = Numbered(4, 3);
  struct Position {
    int x, y;
  };
  // On the 6 x 5 canvas some of these leave a single corner pixel (-3,-2 and 5,4), some stop
  // exactly at an edge (-4,0 and 6,0), and some lie at the int limits, where x + width would
  // overflow an int.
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

// Run images draw exactly what a pixel-by-pixel draw of the same image
// does: runs of each kind, rows with none, clipping on every side, and an
// image too ragged for runs.
TEST(CanvasBlit, RunImagesDrawWhatPixelByPixelDraws) {
  // Rows of long runs: clear, opaque, partly transparent, in every order,
  // and a row with none.
  struct Segment {
    int length;
    std::uint32_t pixel;
  };
  // Each row must add up to 20 pixels, the width given to MakeImage below. The clear pixels differ
  // in colour because a draw without transparency shows them, so a run image has to keep
  // 0x00FFFFFF and 0x00000000 apart.
  const std::vector<std::vector<Segment>> rows = {
      {{3, 0x00FFFFFF}, {9, 0xFF102030}, {5, 0x80FF0000}, {3, 0xFF708090}},
      {{20, 0x00000000}},
      {{10, 0x7F00FF00}, {10, 0xFFABCDEF}},
      {{6, 0xFF010203}, {4, 0x01000000}, {4, 0x00123456}, {6, 0xFE0000FF}},
  };
  std::vector<std::uint32_t> pixels;
  for (const auto& row : rows) {
    for (const Segment& segment : row) pixels.insert(pixels.end(), segment.length, segment.pixel);
  }
  const RgbaImage runs = MakeImage(20, 4, pixels);
  std::vector<std::uint32_t> checkerboard;
  checkerboard.reserve(6 * 4);
  // i / 6 is the row. Adding it shifts the pattern by one on every other row; with an even width
  // it would otherwise form vertical stripes. No run within a row is longer than one pixel.
  for (int i = 0; i < 6 * 4; ++i) checkerboard.push_back((i + i / 6) % 2 == 0 ? 0xFF00FF00 : 0x00000000);
  const RgbaImage ragged = MakeImage(6, 4, checkerboard);

  constexpr int kWidth = 12;
  constexpr int kHeight = 5;
  struct Position {
    int x, y;
  };
  // For the 20-wide image drawn unmirrored, -5 starts inside the nine-pixel opaque run of row 0,
  // -19 leaves one column and -20 leaves none. For the 6-wide one, -5 already leaves a single
  // column.
  const Position positions[] = {{0, 0},  {1, 1}, {-5, 0}, {-10, 1}, {-19, 0},     {-20, 0},
                                {4, -2}, {7, 2}, {11, 4}, {3, 5},   {INT_MIN, 0}, {INT_MAX, 0}};
  for (const RgbaImage* image : {&runs, &ragged}) {
    const RunImage prepared(*image);
    for (bool transparent : {true, false}) {
      for (bool mirrored : {false, true}) {
        for (const Position& p : positions) {
          Canvas byPixels = Filled(kWidth, kHeight, kBackground);
          byPixels.Blit(*image, p.x, p.y, transparent, mirrored);
          Canvas byRuns = Filled(kWidth, kHeight, kBackground);
          byRuns.Blit(prepared, p.x, p.y, transparent, mirrored);
          for (int cy = 0; cy < kHeight; ++cy) {
            for (int cx = 0; cx < kWidth; ++cx) {
              // The pixel Blit is the reference here; the CanvasBlit tests above hold it to
              // absolute values.
              ASSERT_EQ(byRuns.At(cx, cy), byPixels.At(cx, cy))
                  << image->width << " x " << image->height << " at " << p.x << "," << p.y
                  << (transparent ? " transparent" : "") << (mirrored ? " mirrored" : "") << ", pixel " << cx << ","
                  << cy;
            }
          }
        }
      }
    }
  }
}

std::vector<std::uint32_t> PixelsOf(const Canvas& canvas) {
  // Two pointers select the vector's iterator-range constructor, which gives a copy that later
  // drawing cannot change. The rows must lie back to back, without padding.
  return {canvas.Pixels(), canvas.Pixels() + static_cast<std::size_t>(canvas.Width()) * canvas.Height()};
}

TEST(CanvasDrawInto, TakesThePictureThereAndBack) {
  Canvas canvas = Filled(3, 2, kBackground);
  // One odd pixel makes the picture more than a single colour, so DrawInto has to carry real
  // pixels. It also marks borrowed[0] for the checks after the later fills.
  canvas.FillRect(0, 0, 1, 1, 0xFFFFFFFF);
  const std::vector<std::uint32_t> before = PixelsOf(canvas);
  std::vector<std::uint32_t> borrowed(6, 0);

  // The buffer must hold width * height pixels, 3 * 2 = 6 here, and outlive the drawing into it.
  canvas.DrawInto(borrowed.data());
  EXPECT_FALSE(canvas.DrawsIntoOwnPixels());
  EXPECT_EQ(borrowed, before) << "the picture goes along";
  canvas.FillRect(2, 1, 3, 2, 0xFF000000);
  EXPECT_EQ(borrowed[5], 0xFF000000u) << "drawing lands in the borrowed pixels";

  Canvas copy = canvas;
  copy.Fill(0xFF123456);
  EXPECT_EQ(borrowed[0], 0xFFFFFFFFu) << "a copy draws into pixels of its own";

  canvas.DrawIntoOwnPixels();
  EXPECT_TRUE(canvas.DrawsIntoOwnPixels());
  EXPECT_EQ(PixelsOf(canvas), borrowed) << "the picture comes back";
  canvas.Fill(0xFF654321);
  EXPECT_EQ(borrowed[0], 0xFFFFFFFFu) << "the borrowed pixels are left alone";
}

// A fill is written when the pixels are needed, so one still pending when
// the canvas moves must land where it draws now.
TEST(CanvasDrawInto, APendingFillLandsInTheBorrowedPixels) {
  Canvas canvas(2, 1);
  canvas.Fill(0xFF112233);
  std::vector<std::uint32_t> borrowed(2, 0);
  canvas.DrawInto(borrowed.data());
  canvas.WritePendingFill();
  EXPECT_EQ(borrowed, (std::vector<std::uint32_t>{0xFF112233, 0xFF112233}));

  canvas.FillRect(0, 0, 2, 1, 0xFF445566);  // the whole canvas: pending again
  canvas.DrawIntoOwnPixels();
  EXPECT_EQ(PixelsOf(canvas), (std::vector<std::uint32_t>{0xFF445566, 0xFF445566}));
  // Had the second fill been written before the move, this would read 0xFF445566.
  EXPECT_EQ(borrowed[0], 0xFF112233u) << "the borrowed pixels are left alone";
}

TEST(CanvasFillRect, FillsTheHalfOpenRectangleClipped) {
  struct Box {
    int x1, y1, x2, y2;
  };
  // The box 3,3,3,5 has no width and 5,1,2,4 is reversed: both must fill nothing rather than have
  // their corners swapped. From INT_MIN to INT_MAX is more than an int can hold, so x2 - x1 cannot
  // be taken in int before clipping.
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
  // The two near-black pixels differ from black by one step in blue or in red, so any tolerance in
  // the match would show. A matched pixel loses its alpha as well.
  RgbaImage image = MakeImage(4, 1, {0xFF000000, 0xFF000001, 0xFF010000, 0xFFFFFFFF});
  KeyOutBlack(image);
  EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{0x00000000, 0xFF000001, 0xFF010000, 0xFFFFFFFF}));
}

}  // namespace
}  // namespace sv
