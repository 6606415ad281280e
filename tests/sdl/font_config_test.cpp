// The SDL kit's font lookup through fontconfig, where the title face is
// found on POSIX systems; Windows looks in its own font folders instead.
#include <gtest/gtest.h>

#include <string>

#include "app/title_scene.h"
#include "platform/sdl/sdl_kit.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

TEST(SdlKitFontConfig, NoFontInstalledMeansNoFontAndNoText) {
  SdlKit kit;
  kit.SetWindowed(true);
  kit.SetScreenMode(800, 300, 32, 60);
  ASSERT_EQ(kit.Initialise(), 0) << kit.LastError();
  // A font configuration that names no font directory at all.
  const testing::ScratchDir dir;
  dir.Write("fonts.conf", "<?xml version=\"1.0\"?><fontconfig></fontconfig>\n");
  testing::SetEnvironment("FONTCONFIG_FILE", dir.Path() + "/fonts.conf");
  const FontHandle font = kit.CreateFont(TitleFontSpec());
  testing::UnsetEnvironment("FONTCONFIG_FILE");

  EXPECT_EQ(font, kFailed);
  EXPECT_EQ(kit.LastError(), "no font found for \"メイリオ\"");
  EXPECT_EQ(kit.DrawText(0, 0, "Z", kit.MakeColour(0, 0, 0), font, 0, false), kFailed);
  kit.End();
}

}  // namespace
}  // namespace sv
