// The in-memory kit over real PNG files: loads, cell cutting, the colour
// key, sprite geometry and refusals, boxes.
#include "platform/canvas_kit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/allocation_tracker.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/inspectable_kit.h"
#include "tests/support/test_files.h"
#include "tools/png_file.h"

namespace sv {
namespace {

// Pixels are 0xAARRGGBB, so both of these are fully opaque; a cleared screen equals kBlack, not 0.
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kBlack = 0xFF000000;

using testing::MakeImage;
using testing::Numbered;

using InspectableKit = testing::InspectableKit;

// Each test gets a scratch folder and a kit of its own. Images are written under media/ by their
// native path and loaded by the stored one, so a load also exercises the conversion of
// backslashes.
class CanvasKitTest : public ::testing::Test {
 protected:
  // A stored path, with the backslashes the viewer's paths have.
  std::string Stored(const std::string& name) const { return dir.Path() + "\\media\\" + name; }
  // The kit's error messages name the file in this form, so the tests build their expected texts
  // from it.
  std::string Native(const std::string& name) const { return NativePath(Stored(name)); }

  void WriteRgba(const std::string& name, const RgbaImage& image) const {
    dir.MakeDir("media");
    std::string error;
    // A failed ASSERT leaves only this helper, not the test that called it; the load that follows
    // then fails as well.
    ASSERT_TRUE(WritePngFile(Native(name), image, error)) << error;
  }

  // An RGB file: no alpha channel, no tRNS.
  void WriteOpaque(const std::string& name, int width, int height, const std::vector<std::uint32_t>& rgb) const {
    std::vector<std::string> rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        std::uint32_t pixel = rgb[static_cast<std::size_t>(y * width + x)];
        // The bytes go out as red, green, blue, the order PNG stores: 0x123456 becomes 12 34 56.
        // The top byte of the value is dropped.
        row += {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8), static_cast<char>(pixel)};
      }
      rows.push_back(row);
    }
    dir.Write("media/" + name, testing::EncodePng(testing::Parts(width, height, 8, testing::kRgb, rows)));
  }

  // Returns a copy of the whole back buffer, row by row, so that a test can hold one frame and
  // compare it with a later one.
  std::vector<std::uint32_t> Screen() const {
    const Canvas& canvas = kit.BackBuffer();
    return {canvas.Pixels(), canvas.Pixels() + static_cast<std::size_t>(canvas.Width()) * canvas.Height()};
  }

  testing::ScratchDir dir;
  InspectableKit kit;
};

TEST_F(CanvasKitTest, LoadImageGivesDistinctHandlesToTheFilesPixels) {
  // The two images differ in size as well as in content, so handles that were mixed up could not
  // pass the pixel comparison below.
  const RgbaImage first = Numbered(3, 2);
  const RgbaImage second = Numbered(5, 1);
  WriteRgba("a.png", first);
  WriteRgba("b.png", second);
  ImageHandle a = kit.LoadImage(Stored("a.png"));
  ImageHandle b = kit.LoadImage(Stored("b.png"));
  for (ImageHandle handle : {a, b}) {
    EXPECT_NE(handle, kNoImage);
    EXPECT_NE(handle, kFailed);
  }
  EXPECT_NE(a, b);
  ASSERT_NE(kit.FindImage(a), nullptr);
  ASSERT_NE(kit.FindImage(b), nullptr);
  EXPECT_EQ(kit.FindImage(a)->pixels, first.pixels);
  EXPECT_EQ(kit.FindImage(b)->pixels, second.pixels);
}

TEST_F(CanvasKitTest, ImageWithoutAlphaHasPureBlackKeyedOut) {
  WriteOpaque("opaque.png", 3, 1, {0x000000, 0x010000, 0xFFFFFF});
  // The second pixel is white with alpha 0: it must vanish for its alpha, while the opaque black
  // beside it must stay.
  WriteRgba("alpha.png", MakeImage(2, 1, {kBlack, 0x00FFFFFF}));
  ImageHandle opaque = kit.LoadImage(Stored("opaque.png"));
  ImageHandle alpha = kit.LoadImage(Stored("alpha.png"));
  ASSERT_NE(opaque, kFailed) << kit.LastError();
  ASSERT_NE(alpha, kFailed) << kit.LastError();

  // Grey is neither of the colours under test, so a pixel left undrawn can be told from one drawn
  // black or white.
  kit.FillBox(0, 0, 800, 300, 0xFF808080, true);
  EXPECT_EQ(kit.DrawSprite(0, 0, 0, 0, 1.0, 0.0, opaque, true, false), 0);
  EXPECT_EQ(kit.DrawSprite(0, 1, 0, 0, 1.0, 0.0, alpha, true, false), 0);
  const Canvas& screen = kit.BackBuffer();
  EXPECT_EQ(screen.At(0, 0), 0xFF808080u);  // keyed out: the background shows
  EXPECT_EQ(screen.At(1, 0), 0xFF010000u);  // near-black stays
  EXPECT_EQ(screen.At(2, 0), kWhite);
  EXPECT_EQ(screen.At(0, 1), kBlack);  // an alpha channel is honoured as it is
  EXPECT_EQ(screen.At(1, 1), 0xFF808080u);
}

struct CellCase {
  const char* name;
  int sheetWidth, sheetHeight;
  int total, across, down;
  // Each cell's size and top-left corner in the sheet.
  std::vector<std::array<int, 4>> cells;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the bytes of the struct.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

// A cell that starts inside the sheet but runs over its edge is cut, not refused: in a sheet 75
// wide the second cell starts at 50 and keeps 25 columns. What lies beyond the grid is ignored, as
// are the last 30 columns of a sheet 130 wide. With 2 across, the third cell starts the second
// row, at 0,50.
const CellCase kCellCases[] = {
    {"TwoFullCells", 100, 50, 2, 2, 1, {{50, 50, 0, 0}, {50, 50, 50, 0}}},
    {"SecondCutAtTheRight", 75, 50, 2, 2, 1, {{50, 50, 0, 0}, {25, 50, 50, 0}}},
    {"BothCutAtTheBottom", 100, 40, 2, 2, 1, {{50, 40, 0, 0}, {50, 40, 50, 0}}},
    {"LargerSheetExtraIgnored", 130, 70, 2, 2, 1, {{50, 50, 0, 0}, {50, 50, 50, 0}}},
    {"RowByRow", 100, 100, 3, 2, 2, {{50, 50, 0, 0}, {50, 50, 50, 0}, {50, 50, 0, 50}}},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one CanvasKitTest already has.
class LoadImageCells : public CanvasKitTest, public ::testing::WithParamInterface<CellCase> {};

TEST_P(LoadImageCells, CutsCellsRowByRowFromTheTopLeft) {
  const CellCase& c = GetParam();
  const RgbaImage sheet = Numbered(c.sheetWidth, c.sheetHeight);
  WriteRgba("sheet.png", sheet);
  // More slots than any case has cells, all preset, so that a write past the last cell shows in
  // the check at the end.
  std::vector<ImageHandle> out(10, kNoImage);
  ASSERT_EQ(kit.LoadImageCells(Stored("sheet.png"), c.total, c.across, c.down, 50, 50, out.data()), 0)
      << kit.LastError();
  for (std::size_t k = 0; k < c.cells.size(); ++k) {
    const auto [width, height, left, top] = c.cells[k];
    const RgbaImage* cell = kit.FindImage(out[k]);
    ASSERT_NE(cell, nullptr) << k;
    ASSERT_EQ(cell->width, width) << k;
    ASSERT_EQ(cell->height, height) << k;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) ASSERT_EQ(cell->At(x, y), sheet.At(left + x, top + y)) << k;
    }
  }
  EXPECT_EQ(out[c.cells.size()], kNoImage);
}

INSTANTIATE_TEST_SUITE_P(CanvasKit, LoadImageCells, ::testing::ValuesIn(kCellCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each cell of a divided sheet is keyed as a whole image is: black is
// transparent where the file has no alpha, and only a colour where it has.
struct KeyedSheetCase {
  const char* name;
  testing::PngParts sheet;  // 4 x 2: two cells of 2 x 2 side by side
  // The screen under cell 0 (rows 0 and 1) and cell 1 (rows 2 and 3), each
  // drawn at the left edge over grey.
  std::vector<std::uint32_t> screen;
};

void PrintTo(const KeyedSheetCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint32_t kGrey = 0xFF808080;

// Packs one row of an RGB PNG; the top byte of each value is ignored, so colours are written
// without alpha.
std::string Rgb(std::initializer_list<std::uint32_t> pixels) {
  std::string bytes;
  for (std::uint32_t p : pixels) bytes += {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
  return bytes;
}

// As Rgb, but with alpha moved from the top byte to the end, where PNG keeps it: 0x00FFFFFF
// becomes FF FF FF 00.
std::string Rgba(std::initializer_list<std::uint32_t> pixels) {
  std::string bytes;
  for (std::uint32_t p : pixels) {
    bytes += {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p), static_cast<char>(p >> 24)};
  }
  return bytes;
}

// In a sheet row, columns 0 and 1 belong to cell 0 and columns 2 and 3 to cell 1, while `screen`
// lists all of cell 0 first. RgbSheet's cell 0 is thus black, 010000, white, black, and its two
// blacks turn grey. The palette rows give their length because they contain zero bytes. A tRNS
// chunk counts as alpha: with it only the colour it names, 123456, is transparent, and black is
// drawn.
const KeyedSheetCase kKeyedSheets[] = {
    {"RgbSheet",
     testing::Parts(4, 2, 8, testing::kRgb,
                    {Rgb({0x000000, 0x010000, 0x000001, 0x000000}), Rgb({0xFFFFFF, 0x000000, 0x000000, 0x123456})}),
     {kGrey, 0xFF010000, 0xFFFFFFFF, kGrey, 0xFF000001, kGrey, kGrey, 0xFF123456}},
    {"PaletteSheetWithoutTrns",
     testing::Parts(4, 2, 8, testing::kPalette, {std::string("\0\1\2\0", 4), std::string("\2\0\0\1", 4)},
                    Rgb({0x000000, 0x123456, 0xFFFFFF})),
     {kGrey, 0xFF123456, 0xFFFFFFFF, kGrey, 0xFFFFFFFF, kGrey, kGrey, 0xFF123456}},
    {"RgbaSheet",
     testing::Parts(4, 2, 8, testing::kRgba,
                    {Rgba({0xFF000000, 0xFF010000, 0x00FFFFFF, 0xFF000000}),
                     Rgba({0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF123456})}),
     {kBlack, 0xFF010000, 0xFFFFFFFF, kBlack, kGrey, kBlack, kBlack, 0xFF123456}},
    {"RgbSheetWithTrns",
     testing::Parts(4, 2, 8, testing::kRgb,
                    {Rgb({0x000000, 0x123456, 0x000000, 0x000000}), Rgb({0xFFFFFF, 0x000000, 0x123456, 0xFFFFFF})}, "",
                    testing::Be16(0x12) + testing::Be16(0x34) + testing::Be16(0x56)),
     {kBlack, kGrey, 0xFFFFFFFF, kBlack, kBlack, kBlack, kGrey, 0xFFFFFFFF}},
};

class KeyedSheet : public CanvasKitTest, public ::testing::WithParamInterface<KeyedSheetCase> {};

TEST_P(KeyedSheet, EachCellIsKeyedAsTheWholeImageWouldBe) {
  dir.Write("media/sheet.png", testing::EncodePng(GetParam().sheet));
  ImageHandle cells[2] = {};
  ASSERT_EQ(kit.LoadImageCells(Stored("sheet.png"), 2, 2, 1, 2, 2, cells), 0) << kit.LastError();
  kit.FillBox(0, 0, 800, 300, kGrey, true);
  // Cell 0 lands on rows 0 and 1, cell 1 on rows 2 and 3, so reading two columns down four rows
  // gives the eight pixels in the order of `screen`.
  for (int k = 0; k < 2; ++k) EXPECT_EQ(kit.DrawSprite(0, 2 * k, 0, 0, 1.0, 0.0, cells[k], true, false), 0);
  std::vector<std::uint32_t> screen;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 2; ++x) screen.push_back(kit.BackBuffer().At(x, y));
  }
  EXPECT_EQ(screen, GetParam().screen);
}

INSTANTIATE_TEST_SUITE_P(CanvasKit, KeyedSheet, ::testing::ValuesIn(kKeyedSheets),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CanvasKitTest, LoadImageCellsFailsWholeWhenACellStartsOutside) {
  struct Case {
    int sheetWidth, sheetHeight, total, across, down;
  };
  // The last cell starts at x = 50 or y = 50, on or past the edge.
  const Case cases[] = {{50, 50, 2, 2, 1}, {40, 50, 2, 2, 1}, {100, 50, 3, 2, 2}, {100, 50, 2, 1, 2}};
  for (const Case& c : cases) {
    WriteRgba("small.png", Numbered(c.sheetWidth, c.sheetHeight));
    std::vector<ImageHandle> out(10, kNoImage);
    EXPECT_EQ(kit.LoadImageCells(Stored("small.png"), c.total, c.across, c.down, 50, 50, out.data()), kFailed);
    // Even the first slot stays untouched, although in the 50 x 50 sheet the first cell would fit:
    // a failed load hands out no handles at all.
    EXPECT_EQ(out, std::vector<ImageHandle>(10, kNoImage));
    EXPECT_EQ(kit.LastError(), "cannot load " + Native("small.png") + ": image too small for " +
                                   std::to_string(c.total) + " cells of 50 x 50");
  }
}

TEST_F(CanvasKitTest, LoadImageCellsRefusesABadLayoutBeforeReading) {
  // The sheet is large enough for a proper layout, so a refusal here can come only from the
  // arguments.
  WriteRgba("sheet.png", Numbered(100, 100));
  struct Layout {
    int total, across, down, width, height;
    bool withOut;
  };
  // Each row breaks one rule: no cells, three cells in a grid of two, none across, none down, zero
  // width, negative height, a negative total, no array for the handles.
  const Layout layouts[] = {{0, 2, 1, 50, 50, true},  {3, 2, 1, 50, 50, true}, {2, 0, 1, 50, 50, true},
                            {2, 2, 0, 50, 50, true},  {2, 2, 1, 0, 50, true},  {2, 2, 1, 50, -1, true},
                            {-1, 2, 1, 50, 50, true}, {2, 2, 1, 50, 50, false}};
  for (const Layout& l : layouts) {
    std::vector<ImageHandle> out(10, kNoImage);
    EXPECT_EQ(kit.LoadImageCells(Stored("sheet.png"), l.total, l.across, l.down, l.width, l.height,
                                 l.withOut ? out.data() : nullptr),
              kFailed);
    EXPECT_EQ(out, std::vector<ImageHandle>(10, kNoImage));
    // rfind from position 0 matches only at the start, so this compares the beginning of the
    // message and leaves its ending open.
    EXPECT_EQ(kit.LastError().rfind("cannot load " + Native("sheet.png") + ": invalid cell layout", 0), 0u)
        << kit.LastError();
  }
}

struct SpriteCase {
  int x, y, centreX, centreY;
  double scale;
};

// What a draw of `image` should leave at (px, py): the rectangle from
// (x - s * cx, y - s * cy), of size s * w by s * h, holds the pixels whose
// centres fall inside it, each the source pixel under its centre.
std::uint32_t ExpectedSpritePixel(const RgbaImage& image, const SpriteCase& c, int px, int py,
                                  std::uint32_t background) {
  // Maps the centre of a screen pixel back into the image. With x 100, centre 10 and scale 0.5 the
  // left edge is at 95: pixel 95 gives u = (95.5 - 95) / 0.5 = 1, pixel 119 gives 49, and pixel
  // 120 gives 51, past a width of 50 and so background.
  double u = (px + 0.5 - (c.x - c.scale * c.centreX)) / c.scale;
  double v = (py + 0.5 - (c.y - c.scale * c.centreY)) / c.scale;
  // The range is tested before rounding and excludes the far edge, so the floored values below are
  // valid indices.
  if (u < 0 || v < 0 || u >= image.width || v >= image.height) return background;
  return image.At(static_cast<int>(std::floor(u)), static_cast<int>(std::floor(v)));
}

TEST_F(CanvasKitTest, DrawSpriteCoversTheScaledRectangleAboutTheCentre) {
  const RgbaImage image = Numbered(50, 50);
  WriteRgba("sprite.png", image);
  kit.SetScreenMode(200, 100, 32, 60);
  ImageHandle handle = kit.LoadImage(Stored("sprite.png"));
  ASSERT_NE(handle, kFailed) << kit.LastError();
  // Several cases reach over the screen's edge to exercise clipping. At -10 a sprite 25 pixels
  // wide shows its last 15 columns, at 190 its first 10. With centre 50,50 and scale 2 at 60,30
  // the rectangle runs from -40,-70 to 60,30, so only its lower right part is seen.
  const SpriteCase cases[] = {
      {100, 50, 0, 0, 0.5},  {100, 50, 10, 20, 0.5}, {100, 50, 10, 20, 1.0}, {100, 50, 0, 0, 2.0},
      {-10, -10, 0, 0, 0.5}, {190, 90, 0, 0, 0.5},   {60, 30, 50, 50, 2.0},  {100, 50, 0, 0, 0.25},
  };
  for (const SpriteCase& c : cases) {
    // Without this the previous case's sprite would still be there where the background is
    // expected.
    kit.ClearScreen();
    ASSERT_EQ(kit.DrawSprite(c.x, c.y, c.centreX, c.centreY, c.scale, 0.0, handle, true, false), 0);
    for (int py = 0; py < 100; ++py) {
      for (int px = 0; px < 200; ++px) {
        ASSERT_EQ(kit.BackBuffer().At(px, py), ExpectedSpritePixel(image, c, px, py, kBlack))
            << "draw at " << c.x << "," << c.y << " centre " << c.centreX << "," << c.centreY << " scale " << c.scale
            << ", pixel " << px << "," << py;
      }
    }
  }
}

TEST_F(CanvasKitTest, DrawSpriteRefusesWhatItCannotDraw) {
  WriteRgba("sprite.png", Numbered(50, 50));
  // 4 x 1, so that a scale of 2^31 makes sides of 2^33 and 2^31, whose
  // product is 2^64.
  WriteRgba("wide.png", Numbered(4, 1));
  ImageHandle wide = kit.LoadImage(Stored("wide.png"));
  ImageHandle handle = kit.LoadImage(Stored("sprite.png"));  // the last: handle + 1 names nothing
  ASSERT_NE(wide, kFailed) << kit.LastError();
  ASSERT_NE(handle, kFailed) << kit.LastError();
  kit.ClearScreen();
  const std::vector<std::uint32_t> cleared = Screen();
  struct Refusal {
    ImageHandle image;
    double scale, angle;
    const char* error;
  };
  // The fourth handle keeps the low 24 bits of a real one under another top byte, so a lookup by
  // the low bits alone would wrongly find an image. The large scales guard the size check itself:
  // a product of 2^64 wraps to 0 in 64 bits and would look small, and 1e300 fits no integer type,
  // so it has to be refused while still a double.
  const Refusal refusals[] = {
      {kNoImage, 0.5, 0.0, "no such image"},         {kFailed, 0.5, 0.0, "no such image"},
      {handle + 1, 0.5, 0.0, "no such image"},       {(handle & 0xFFFFFF) | 0x02000000, 1.0, 0.0, "no such image"},
      {handle, 0.5, 0.1, "rotation unsupported"},    {handle, 1.0, -3.14, "rotation unsupported"},
      {handle, 0.0, 0.0, "scale must be positive"},  {handle, -0.5, 0.0, "scale must be positive"},
      {wide, 0x1p31, 0.0, "scaled image too large"}, {wide, 0x1p32, 0.0, "scaled image too large"},
      {wide, 1e300, 0.0, "scaled image too large"},  {wide, 4097.0 * 4097.0, 0.0, "scaled image too large"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(kit.DrawSprite(0, 0, 0, 0, r.scale, r.angle, r.image, true, false), kFailed) << r.image << " " << r.scale;
    EXPECT_EQ(kit.LastError(), std::string("cannot draw sprite: ") + r.error) << r.image << " " << r.scale;
    // The draw is aimed at 0,0, where anything drawn would be visible; a refusal must leave the
    // whole screen as it was.
    EXPECT_EQ(Screen(), cleared) << r.image << " " << r.scale;
  }
}

TEST_F(CanvasKitTest, MapFramesAllocateNothingOnceScaled) {
  WriteRgba("a.png", Numbered(50, 50));
  WriteOpaque("b.png", 2, 2, {0x123456, 0x000000, 0x000000, 0x654321});
  const ImageHandle chips[] = {kNoImage, kit.LoadImage(Stored("a.png")), kit.LoadImage(Stored("b.png"))};
  // Covers the 800 x 300 screen with 32 x 12 cells of 25 pixels. A third of them, 128 of 384, use
  // kNoImage, so the path of a refused draw is counted too and must not allocate either.
  auto drawFrame = [&] {
    kit.ClearScreen();
    for (int r = 0; r < 12; ++r) {
      for (int c = 0; c < 32; ++c) kit.DrawSprite(25 * c, 25 * r, 0, 0, 0.5, 0.0, chips[(r + c) % 3], true, false);
    }
  };
  // The first frame may allocate, for instance for scaled copies; only the second is held to none.
  drawFrame();
  const std::vector<std::uint32_t> firstFrame = Screen();
  // The order matters: Screen() allocates its copy, so the first one is taken before this reading,
  // and the next only after the count has been compared.
  const std::size_t before = testing::AllocationCount();
  drawFrame();
  EXPECT_EQ(testing::AllocationCount(), before);
  EXPECT_EQ(Screen(), firstFrame);
  // At scale 0.5 the first pixel of a cell has its centre at 0.5 / 0.5 = 1 in the source, hence
  // pixel 1,1. For the 2 x 2 image that is the only pixel drawn.
  EXPECT_EQ(kit.BackBuffer().At(25, 0), 0xFF000101u);  // cell (1, 0): a.png's pixel (1, 1)
  EXPECT_EQ(kit.BackBuffer().At(50, 0), 0xFF654321u);  // cell (2, 0): b.png's pixel (1, 1)
}

// One character a pixel: '#' white, '.' black.
std::vector<std::uint32_t> Picture(const std::vector<std::string>& rows) {
  // Gives pixels in the same row order as Screen(); the rows must match the screen mode set in the
  // test, 8 x 6, for the two to compare equal.
  std::vector<std::uint32_t> pixels;
  for (const std::string& row : rows) {
    for (char c : row) pixels.push_back(c == '#' ? kWhite : kBlack);
  }
  return pixels;
}

TEST_F(CanvasKitTest, FillBoxFillsOrOutlinesClipped) {
  struct Case {
    int x1, y1, x2, y2;
    bool filled;
    std::vector<std::string> picture;
  };
  // The second corner is exclusive: from 2 to 6 fills columns 2 to 5. Corners may come in either
  // order. An outline is clipped, not moved: from -1 to 3 only the right edge, column 2, and the
  // bottom edge, row 2, are on the screen. A box one pixel wide and high is a single dot, and one
  // of zero width draws nothing yet still returns 0.
  const Case cases[] = {
      {2, 1, 6, 5, true, {"........", "..####..", "..####..", "..####..", "..####..", "........"}},
      {2, 1, 6, 5, false, {"........", "..####..", "..#..#..", "..#..#..", "..####..", "........"}},
      {6, 5, 2, 1, false, {"........", "..####..", "..#..#..", "..#..#..", "..####..", "........"}},
      {-1, -1, 3, 3, false, {"..#.....", "..#.....", "###.....", "........", "........", "........"}},
      {5, 3, 20, 20, false, {"........", "........", "........", ".....###", ".....#..", ".....#.."}},
      {0, 0, 800, 600, true, {"########", "########", "########", "########", "########", "########"}},
      {3, 2, 4, 3, false, {"........", "........", "...#....", "........", "........", "........"}},
      {3, 2, 3, 5, false, {"........", "........", "........", "........", "........", "........"}},
  };
  kit.SetScreenMode(8, 6, 32, 60);
  for (const Case& c : cases) {
    kit.ClearScreen();
    EXPECT_EQ(kit.FillBox(c.x1, c.y1, c.x2, c.y2, kit.MakeColour(255, 255, 255), c.filled), 0);
    EXPECT_EQ(Screen(), Picture(c.picture)) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
  }
}

TEST_F(CanvasKitTest, MakeColourClampsEachChannel) {
  EXPECT_EQ(kit.MakeColour(255, 0, 255), 0xFFFF00FFu);
  // -5 becomes 0 and 300 becomes 255; without the clamp they would spill into the neighbouring
  // channels. Alpha is full in each result.
  EXPECT_EQ(kit.MakeColour(-5, 300, 128), 0xFF00FF80u);
  EXPECT_EQ(kit.MakeColour(1, 2, 3), 0xFF010203u);
}

TEST_F(CanvasKitTest, ScreenModeSizesTheBackBufferAndClearMakesItBlack) {
  // The size of a new kit, before a screen mode has been set.
  EXPECT_EQ(kit.BackBuffer().Width(), 800);
  EXPECT_EQ(kit.BackBuffer().Height(), 300);
  kit.SetScreenMode(32, 16, 32, 60);
  // Painted white first, so that the black found at the end must come from ClearScreen and not
  // from the new buffer.
  kit.FillBox(0, 0, 32, 16, kWhite, true);
  kit.SetScreenMode(0, 16, 32, 60);  // refused: the size stays
  // 100000 x 100000 is 10^10 pixels, more than 32 bits can count, so this size must be refused
  // without a wrapped product passing for a small one.
  kit.SetScreenMode(100000, 100000, 32, 60);
  EXPECT_EQ(kit.BackBuffer().Width(), 32);
  EXPECT_EQ(kit.BackBuffer().Height(), 16);
  kit.ClearScreen();
  EXPECT_EQ(Screen(), std::vector<std::uint32_t>(32 * 16, kBlack));
}

TEST_F(CanvasKitTest, TextFileOpenFailureSetsLastError) {
  // Nothing has been written, so even the media folder is absent. A failed open returns kNoFile,
  // not kFailed, and the message ends with the system's own text for the error.
  EXPECT_EQ(kit.OpenTextFile(Stored("mapdata.txt")), kNoFile);
  EXPECT_EQ(kit.LastError(), "cannot open " + Native("mapdata.txt") + ": No such file or directory");
}

}  // namespace
}  // namespace sv
