// The viewer's own map view frame, drawn through the SDL backend with no
// display, against stagetool render --column: the same pixels.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "map/map_view.h"
#include "platform/instance_lock.h"
#include "platform/png_image.h"
#include "platform/sdl/sdl_kit.h"
#include "tests/support/test_files.h"
#include "tools/stagetool/command_line.h"

namespace sv {
namespace {

namespace fs = std::filesystem;

// A working folder with the project's media/: the sample stage and sprites.
class ViewerFrameTest : public ::testing::Test {
 protected:
  ViewerFrameTest() {
    dir_.CopyMedia("media");
    previous_ = fs::current_path();
    fs::current_path(dir_.Path());
  }
  ~ViewerFrameTest() override { fs::current_path(previous_); }

  testing::ScratchDir dir_;
  fs::path previous_;
};

RgbaImage RenderColumn(int column) {
  std::ostringstream out;
  std::ostringstream errors;
  const int status = RunStageTool({"render", "--column", std::to_string(column), "-o", "frame.png"}, out, errors);
  EXPECT_EQ(status, 0) << errors.str();
  std::string error;
  std::optional<RgbaImage> image = ReadPngFile("frame.png", error);
  EXPECT_TRUE(image) << error;
  return image.value_or(RgbaImage{});
}

TEST_F(ViewerFrameTest, RenderColumnIsTheFrameTheViewerShows) {
  SdlKit kit;
  kit.SetWindowed(true);
  kit.SetScreenMode(800, 300, 32, 60);
  ASSERT_EQ(kit.Initialise(), 0) << kit.LastError();
  SpriteSet sprites;
  ASSERT_TRUE(LoadSprites(kit, sprites)) << kit.LastError();
  MapState map;
  LoadMapData(kit, map);
  ASSERT_GT(MaxScrollColumn(map), 37) << "the sample stage should scroll";
  bool latch = false;

  for (int column : {0, 37, MaxScrollColumn(map)}) {
    // One turn of the viewer's frame loop in the map view; nothing is held,
    // so the scroll column stays.
    map.ScrollColumn = column;
    kit.ClearScreen();
    RunMapViewScene(kit, map, sprites, latch);
    kit.PresentFrame();
    ASSERT_EQ(map.ScrollColumn, column);
    const RgbaImage shown = kit.CaptureWindow();

    const RgbaImage rendered = RenderColumn(column);

    ASSERT_EQ(shown.width, 800);
    ASSERT_EQ(shown.height, 300);
    ASSERT_EQ(rendered.width, shown.width);
    ASSERT_EQ(rendered.height, shown.height);
    const auto black = std::count(shown.pixels.begin(), shown.pixels.end(), 0xFF000000u);
    ASSERT_LT(black, static_cast<long>(shown.pixels.size())) << "the frame shows no sprite";
    int differing = 0;
    for (std::size_t i = 0; i < shown.pixels.size(); ++i)
      if (shown.pixels[i] != rendered.pixels[i]) ++differing;
    EXPECT_EQ(differing, 0) << "at scroll column " << column;
  }
  kit.End();
}

}  // namespace
}  // namespace sv
