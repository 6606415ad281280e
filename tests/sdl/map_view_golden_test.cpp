// The sample stage's first map view frame, drawn through the real SDL kit
// with no display and read back from the window, against a kept picture.
// STAGEVIEW_REGENERATE_GOLDEN=1 writes the picture anew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/viewer.h"
#include "map/map_view.h"
#include "platform/png_image.h"
#include "platform/sdl/sdl_kit.h"
#include "tests/unit/golden_pictures.h"

namespace sv {
namespace {

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

TEST(MapViewGolden, SampleStageFirstFrameMatchesTheKeptPicture) {
  ASSERT_EQ(chdir(STAGEVIEW_SOURCE_DIR), 0) << "the media are looked up from the working directory";

  SdlKit kit;
  ViewerState state;
  kit.SetWindowed(true);
  kit.SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
  ASSERT_EQ(kit.Initialise(), 0) << kit.LastError();
  ASSERT_TRUE(LoadSprites(kit, state.sprites)) << kit.LastError();
  LoadMapData(kit, state.map);
  // As just after the title's switch: Z still held, the map read.
  state.scene = Scene::MapView;
  state.StartKeyLatch = true;
  kit.ClearScreen();
  DispatchScene(kit, state);
  kit.PresentFrame();
  const RgbaImage frame = kit.CaptureWindow();
  kit.End();
  ASSERT_EQ(frame.width, kScreenWidth);
  ASSERT_EQ(frame.height, kScreenHeight);

  const std::string golden = std::string(STAGEVIEW_SOURCE_DIR) + "/tests/golden/mapview_sample.png";
  std::string error;
  if (testing::RegeneratingGolden()) {
    ASSERT_TRUE(WritePngFile(golden, frame, error)) << error;
  }
  const auto expected = ReadPngFile(golden, error);
  ASSERT_TRUE(expected) << golden << ": " << error << " (STAGEVIEW_REGENERATE_GOLDEN=1 writes it)";
  ASSERT_EQ(expected->width, frame.width);
  ASSERT_EQ(expected->height, frame.height);
  int differing = 0;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) differing += ChannelDistance(frame.pixels[i], expected->pixels[i]) > 2;
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace sv
