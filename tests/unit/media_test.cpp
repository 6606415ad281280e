// The committed media files: sprite sizes and transparency, the sample
// stage's shape, and that make_media still draws exactly the committed sprites.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/png_image.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

const std::string kMediaDir = STAGEVIEW_MEDIA_DIR;

struct SpriteFile {
  const char* name;
  int width;
  bool isSheet;  // two 50 x 50 cells side by side
  bool isOpaque;
};

constexpr SpriteFile kSpriteFiles[] = {
    {"smp2_block.png", 50, false, true},    {"smp2_chara01.png", 100, true, false},
    {"smp2_chara02.png", 100, true, false}, {"smp2_chara03.png", 100, true, false},
    {"smp2_knife.png", 50, false, false},   {"smp2_bullet.png", 50, false, false},
};

std::uint32_t AlphaOf(std::uint32_t argb) { return argb >> 24; }

std::optional<RgbaImage> ReadSprite(const std::string& dir, const char* name) {
  std::string error;
  std::optional<RgbaImage> image = ReadPngFile(dir + "/" + name, error);
  if (!image) ADD_FAILURE() << dir << "/" << name << ": " << error;
  return image;
}

int CountOpaquePixels(const RgbaImage& image, int left, int width) {
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = left; x < left + width; ++x) count += AlphaOf(image.At(x, y)) == 255 ? 1 : 0;
  }
  return count;
}

TEST(MediaSprites, HaveTheirSizesAndRealAlpha) {
  for (const SpriteFile& file : kSpriteFiles) {
    SCOPED_TRACE(file.name);
    std::optional<RgbaImage> image = ReadSprite(kMediaDir, file.name);
    if (!image) continue;
    EXPECT_EQ(image->width, file.width);
    EXPECT_EQ(image->height, 50);
    EXPECT_TRUE(image->hasAlpha);
    const int total = image->width * image->height;
    const int opaque = CountOpaquePixels(*image, 0, image->width);
    int clear = 0;
    for (std::uint32_t pixel : image->pixels) clear += AlphaOf(pixel) == 0 ? 1 : 0;
    if (file.isOpaque) {
      EXPECT_EQ(opaque, total);
    } else {
      EXPECT_GT(opaque, 0);
      EXPECT_GT(clear, 0);
      // Edges may be soft, but the figure itself must not be see-through.
      EXPECT_GE(opaque + clear, total * 9 / 10);
    }
  }
}

// Without alpha the viewer keys out pure black, so no drawn pixel may be black.
TEST(MediaSprites, HaveNoPureBlackInTheirFigures) {
  for (const SpriteFile& file : kSpriteFiles) {
    SCOPED_TRACE(file.name);
    std::optional<RgbaImage> image = ReadSprite(kMediaDir, file.name);
    if (!image) continue;
    for (std::uint32_t pixel : image->pixels) {
      if (AlphaOf(pixel) == 0) continue;
      ASSERT_NE(pixel & 0x00FFFFFFu, 0u);
    }
  }
}

// Half-size draws sample odd or even pixels depending on the renderer; with
// uniform 2 x 2 blocks both give the same picture.
TEST(MediaSprites, AreMadeOfUniformTwoByTwoBlocks) {
  for (const SpriteFile& file : kSpriteFiles) {
    SCOPED_TRACE(file.name);
    std::optional<RgbaImage> image = ReadSprite(kMediaDir, file.name);
    if (!image) continue;
    for (int y = 0; y < image->height; y += 2) {
      for (int x = 0; x < image->width; x += 2) {
        const std::uint32_t corner = image->At(x, y);
        ASSERT_TRUE(image->At(x + 1, y) == corner && image->At(x, y + 1) == corner && image->At(x + 1, y + 1) == corner)
            << "block at " << x << "," << y;
      }
    }
  }
}

TEST(MediaSprites, CharacterSheetsShowAFigureInEachCell) {
  for (const SpriteFile& file : kSpriteFiles) {
    if (!file.isSheet) continue;
    SCOPED_TRACE(file.name);
    std::optional<RgbaImage> image = ReadSprite(kMediaDir, file.name);
    if (!image) continue;
    // A figure, not a stray dot: at least a tenth of the cell.
    EXPECT_GE(CountOpaquePixels(*image, 0, 50), 250);
    EXPECT_GE(CountOpaquePixels(*image, 50, 50), 250);
  }
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> SplitCrLfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  if (start < bytes.size()) lines.push_back(bytes.substr(start));
  return lines;
}

TEST(MediaMap, HasTwelveEqualCrLfRowsOfChipDigits) {
  const std::string bytes = ReadBytes(kMediaDir + "/mapdata.txt");
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  const std::vector<std::string> rows = SplitCrLfLines(bytes);
  ASSERT_EQ(rows.size(), 12u);
  const std::size_t width = rows[0].size();
  // Wide enough to scroll, short enough that no row is cut by the loader.
  EXPECT_GE(width, 120u);
  EXPECT_LE(width, 253u);
  std::set<char> used;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].size(), width) << "row " << r;
    for (char c : rows[r]) {
      ASSERT_TRUE(c >= '0' && c <= '3') << "row " << r << " holds byte " << int(c);
      used.insert(c);
    }
  }
  EXPECT_EQ(used, (std::set<char>{'0', '1', '2', '3'}));
}

TEST(MakeMedia, RedrawsTheCommittedSprites) {
  testing::ScratchDir out;
  const std::string command = std::string("\"") + STAGEVIEW_MAKE_MEDIA + "\" \"" + out.Path() + "\"";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const SpriteFile& file : kSpriteFiles) {
    SCOPED_TRACE(file.name);
    std::optional<RgbaImage> drawn = ReadSprite(out.Path(), file.name);
    std::optional<RgbaImage> committed = ReadSprite(kMediaDir, file.name);
    if (!drawn || !committed) continue;
    EXPECT_EQ(drawn->width, committed->width);
    EXPECT_EQ(drawn->height, committed->height);
    EXPECT_TRUE(drawn->pixels == committed->pixels);
  }
}

}  // namespace
}  // namespace sv
