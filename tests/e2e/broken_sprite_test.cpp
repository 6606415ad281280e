// A sprite file that is missing or cannot be used: the window opens, then
// the viewer ends with status 255 and one line on stderr naming the file.
#include <fstream>

#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

// A viewer that waited for a key instead of ending would run into this.
constexpr milliseconds kExitTimeout{5000};

enum class Breakage { Missing, NotAPng, Truncated, SheetOneCellWide };

struct BrokenSprite {
  const char* name;
  const char* file;
  Breakage breakage;
};

void Break(const std::string& path, Breakage breakage) {
  switch (breakage) {
    case Breakage::Missing:
      std::filesystem::remove(path);
      break;
    case Breakage::NotAPng:
      std::ofstream(path, std::ios::trunc) << "not an image\n";
      break;
    case Breakage::Truncated:
      std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
      break;
    case Breakage::SheetOneCellWide: {
      // A sound 50 x 50 PNG: too narrow for the sheet's second cell.
      sv::RgbaImage square{50, 50, std::vector<std::uint32_t>(50 * 50, 0xFF3464D2u), true};
      std::string error;
      if (!sv::WritePngFile(path, square, error)) throw std::runtime_error(error);
      break;
    }
  }
}

class BrokenSpriteTest : public ViewerTest, public ::testing::WithParamInterface<BrokenSprite> {};

TEST_P(BrokenSpriteTest, EndsWithStatus255NamingTheFile) {
  Break(MediaDir() + "/" + GetParam().file, GetParam().breakage);

  X().CountMaps();
  const auto start = Clock::now();
  ChildProcess& viewer = LaunchViewer();
  const auto status = viewer.WaitForExit(kExitTimeout);
  std::cout << "ended after " << std::chrono::duration_cast<milliseconds>(Clock::now() - start).count() << " ms\n";

  EXPECT_EQ(status, 255);
  EXPECT_TRUE(IsOneErrorLine(StderrOf(viewer), std::string("media/") + GetParam().file));
  // X takes a dead client's window away by itself: what is left to see is
  // that the window had opened before the sprites were read.
  EXPECT_EQ(X().MapsCounted(), 1) << "the window did not open";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenSpriteTest,
    ::testing::Values(BrokenSprite{"Chara01Missing", "smp2_chara01.png", Breakage::Missing},
                      BrokenSprite{"BlockMissing", "smp2_block.png", Breakage::Missing},
                      BrokenSprite{"Chara02Missing", "smp2_chara02.png", Breakage::Missing},
                      BrokenSprite{"Chara03Missing", "smp2_chara03.png", Breakage::Missing},
                      BrokenSprite{"KnifeMissing", "smp2_knife.png", Breakage::Missing},
                      BrokenSprite{"BulletMissing", "smp2_bullet.png", Breakage::Missing},
                      BrokenSprite{"BlockNotAPng", "smp2_block.png", Breakage::NotAPng},
                      BrokenSprite{"KnifeTruncated", "smp2_knife.png", Breakage::Truncated},
                      BrokenSprite{"Chara02OneCellWide", "smp2_chara02.png", Breakage::SheetOneCellWide}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
