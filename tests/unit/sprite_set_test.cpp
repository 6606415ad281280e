// LoadSprites: the six loads in order, the chip table they fill, and the
// first failure ending the load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/recording_kit.h"
#include "sprites/sprite_set.h"

namespace sv {
namespace {

const std::vector<KitCall> kLoads = {
    {"LoadImageCells", "media\\smp2_chara01.png 2 2 1 50 50"},
    {"LoadImage", "media\\smp2_block.png"},
    {"LoadImageCells", "media\\smp2_chara02.png 2 2 1 50 50"},
    {"LoadImageCells", "media\\smp2_chara03.png 2 2 1 50 50"},
    {"LoadImage", "media\\smp2_knife.png"},
    {"LoadImage", "media\\smp2_bullet.png"},
};

TEST(LoadSprites, LoadsSixImagesInOrderAndFillsSlotsOneToThree) {
  RecordingKit kit;
  SpriteSet sprites;
  ASSERT_TRUE(LoadSprites(kit, sprites));
  EXPECT_EQ(kit.calls, kLoads);
  // Handles are given out in order; sheets take two, of which the left is kept.
  const ImageHandle first = 0x01000001;
  EXPECT_EQ(sprites.Chara01Image, first);
  EXPECT_EQ(sprites.ChipTable[1], first + 2);
  EXPECT_EQ(sprites.ChipTable[2], first + 3);
  EXPECT_EQ(sprites.ChipTable[3], first + 5);
  EXPECT_EQ(sprites.KnifeImage, first + 7);
  EXPECT_EQ(sprites.BulletImage, first + 8);
  for (int slot : {0, 4, 5, 6, 7, 8, 9}) EXPECT_EQ(sprites.ChipTable[static_cast<std::size_t>(slot)], kNoImage) << slot;
}

class FailingSprite : public ::testing::TestWithParam<int> {};

TEST_P(FailingSprite, StopsTheLoadThere) {
  const auto failing = static_cast<std::size_t>(GetParam());
  RecordingKit kit;
  const std::string& args = kLoads[failing].args;
  kit.failingImage = args.substr(0, args.find(' '));
  SpriteSet sprites;
  EXPECT_FALSE(LoadSprites(kit, sprites));
  EXPECT_EQ(kit.calls, std::vector<KitCall>(kLoads.begin(), kLoads.begin() + static_cast<long>(failing) + 1))
      << "the files after the failing one are not tried";
}

INSTANTIATE_TEST_SUITE_P(EachOfTheSix, FailingSprite, ::testing::Range(0, 6));

}  // namespace
}  // namespace sv
