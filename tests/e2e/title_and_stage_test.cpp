// What a person sees first: the title, then the sample stage after Z.
#include <algorithm>
#include <sstream>

#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

// Both title lines are 42-pixel glyphs: the first is "Z" and seven
// full-width characters, the second twelve full-width characters.
constexpr int kEm = 42;
constexpr int kTextLeft = 100;
constexpr int kFirstLineTop = 80;
constexpr int kSecondLineTop = 140;
constexpr int kSecondLineBottom = 200;
// Asks for a body of fully coloured pixels, so that a few stray ones spread far apart cannot pass
// for a line of text.
constexpr int kEnoughSolidPixels = 200;

// Grows to enclose the points added, with all four edges inclusive. The starting values lie beyond
// any pixel, so the first Add sets every side. Left empty, it has a negative Width, which fails
// the lower width limits below.
struct Box {
  int left = 1 << 30;
  int top = 1 << 30;
  int right = -1;
  int bottom = -1;

  void Add(int x, int y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  // Both edges count, so 100 to 141 is 42 wide.
  int Width() const { return right - left + 1; }
};

// The title's pixels by colour: antialiased magenta on white keeps red and
// blue at 255, black on white stays grey.
struct TitleInk {
  // The boxes take in the blended edge pixels as well, while the solid counts take only pure
  // magenta and pure black.
  Box magentaBox;
  Box greyBox;
  int solidMagenta = 0;
  int solidBlack = 0;
  int otherColours = 0;
};

TitleInk InkOf(const sv::RgbaImage& shot) {
  TitleInk ink;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const std::uint32_t p = shot.At(x, y) & 0xFFFFFF;
      const std::uint32_t r = p >> 16;
      const std::uint32_t g = (p >> 8) & 0xFF;
      const std::uint32_t b = p & 0xFF;
      // Has to come before the other tests: white also has red and blue at 255 and would stretch
      // the magenta box over the background.
      if (p == 0xFFFFFF) continue;
      if (r == 0xFF && b == 0xFF) {
        ink.magentaBox.Add(x, y);
        // 0xFF80FF, a blended edge, widens the box but is not counted as solid.
        ink.solidMagenta += g == 0 ? 1 : 0;
      } else if (r == g && g == b) {
        ink.greyBox.Add(x, y);
        ink.solidBlack += r == 0 ? 1 : 0;
      } else {
        ++ink.otherColours;
      }
    }
  }
  return ink;
}

std::string Describe(const std::vector<Cell>& cells) {
  std::ostringstream text;
  text << cells.size() << " cells differ:";
  for (const auto& cell : cells) text << " (row " << cell.row << ", column " << cell.column << ")";
  return text.str();
}

TEST_F(ViewerTest, TitleShowsBothLinesOnWhiteInAnEightHundredByThreeHundredWindow) {
  const auto viewer = StartViewerAtTitle();

  const WindowRect rect = X().Geometry(viewer.window);
  EXPECT_EQ(rect.width, kWindowWidth);
  EXPECT_EQ(rect.height, kWindowHeight);

  const sv::RgbaImage shot = Screenshot(viewer.window);
  SaveForReadme(shot, "title.png");
  const TitleInk ink = InkOf(shot);
  EXPECT_EQ(ink.otherColours, 0) << "only white, magenta and black belong on the title";

  EXPECT_GE(ink.solidMagenta, kEnoughSolidPixels);
  EXPECT_GE(ink.magentaBox.left, kTextLeft);
  EXPECT_GE(ink.magentaBox.top, kFirstLineTop);
  EXPECT_LT(ink.magentaBox.bottom, kSecondLineTop);
  // The limits are 6.5 and 8.5 ems, 273 and 357 pixels: room for seven full-width characters and a
  // narrower Z, but not for a character lost or added.
  EXPECT_GT(ink.magentaBox.Width(), 13 * kEm / 2);
  EXPECT_LT(ink.magentaBox.Width(), 17 * kEm / 2);

  EXPECT_GE(ink.solidBlack, kEnoughSolidPixels);
  EXPECT_GE(ink.greyBox.left, kTextLeft);
  EXPECT_GE(ink.greyBox.top, kSecondLineTop);
  EXPECT_LT(ink.greyBox.bottom, kSecondLineBottom);
  // Twelve full-width characters take 12 * 42 = 504 pixels. The limits of 462 and 525 allow for
  // the blank margins inside the outer glyphs.
  EXPECT_GT(ink.greyBox.Width(), 11 * kEm);
  EXPECT_LT(ink.greyBox.Width(), 25 * kEm / 2);
}

TEST_F(ViewerTest, ZShowsEachCellOfTheSampleStageAsItsDigitsSprite) {
  const StageMap& map = SampleMap();
  // The check below covers every sprite only if the first screen shows each.
  std::string firstScreen;
  // For a row shorter than the view, substr gives what there is, so uneven rows are fine here.
  for (const auto& row : map.rows) firstScreen += row.substr(0, kViewColumns);
  for (char digit : {'1', '2', '3'}) {
    ASSERT_NE(firstScreen.find(digit), std::string::npos) << "the sample's first screen has no " << digit;
  }
  const auto viewer = StartViewerAtTitle();

  EnterMapView(viewer.window, map);

  // EnterMapView has already seen the stage match while Z was held. This fresh shot, taken after
  // the release, is the one that can name the cells that differ.
  const sv::RgbaImage shot = Screenshot(viewer.window);
  SaveForReadme(shot, "mapview.png");
  const auto mismatches = Art().Mismatches(shot, map, 0);
  EXPECT_TRUE(mismatches.empty()) << Describe(mismatches);
}

}  // namespace
}  // namespace e2e
