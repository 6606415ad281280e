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
#include "tests/support/golden_pictures.h"

namespace sv {
namespace {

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

  testing::ExpectMatchesGolden(frame, "mapview_sample.png");
}

}  // namespace
}  // namespace sv
