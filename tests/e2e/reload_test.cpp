// Editing the map file while the viewer runs: Z shows the new stage, at the
// same column unless the new stage is too narrow for it.
#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr milliseconds kReloadTimeout{5000};
constexpr int kFarColumn = 12;
// Frames shown with Z held and the file back: half a second.
constexpr long kHeldFrames = 30;

class ReloadTest : public ViewerTest {
 protected:
  // Holds Z until `after` shows at column `afterScroll`. Every screenshot
  // before that must still show `before` at `beforeScroll`: the first frame
  // drawn after the reload already shows the new stage where it belongs.
  ::testing::AssertionResult ReloadGoesStraightTo(WindowId window, const StageMap& before, int beforeScroll,
                                                  const StageMap& after, int afterScroll) {
    int otherPictures = 0;
    const bool shown = HoldKeyUntil(
        "z",
        [&] {
          const sv::RgbaImage shot = Screenshot(window);
          if (Art().Mismatches(shot, after, afterScroll).empty()) return true;
          otherPictures += Art().Mismatches(shot, before, beforeScroll).empty() ? 0 : 1;
          return false;
        },
        kReloadTimeout);
    if (!shown) return ::testing::AssertionFailure() << "the new stage did not show at column " << afterScroll;
    if (otherPictures > 0) {
      return ::testing::AssertionFailure() << otherPictures << " screenshots showed neither stage where it belongs";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(ReloadTest, ZShowsTheEditedStageAtTheSameColumnOrPulledBackForANarrowerOne) {
  const auto viewer = StartViewerAtTitle();
  EnterMapView(viewer.window, SampleMap());
  ASSERT_TRUE(HoldKeyUntil(
      "Right", [&] { return ScrollShown(viewer.window, SampleMap()).value_or(0) >= kFarColumn; }, kReloadTimeout));
  const int scroll = SettledScroll(viewer.window, SampleMap());
  const std::string mapFile = MediaDir() + "/mapdata.txt";

  const StageMap wider = MakeStage(1, 180);
  WriteStageMap(mapFile, wider);
  EXPECT_TRUE(ReloadGoesStraightTo(viewer.window, SampleMap(), scroll, wider, scroll));

  const StageMap narrower = MakeStage(2, 40);
  ASSERT_LT(narrower.MaxScroll(), scroll);
  WriteStageMap(mapFile, narrower);
  EXPECT_TRUE(ReloadGoesStraightTo(viewer.window, wider, scroll, narrower, narrower.MaxScroll()));

  // Without a file a reload changes nothing. That the press was taken shows
  // once a file is back while Z is still held: a held Z reloads nothing, so
  // the new stage waits for the next press.
  std::filesystem::remove(mapFile);
  const StageMap restored = MakeStage(3, 60);
  KeyDown("z");
  WriteStageMap(mapFile, restored);
  // A held Z keeps the frames coming: none of them may reload.
  ASSERT_TRUE(PresentsFrames(kHeldFrames));
  EXPECT_EQ(ScrollShown(viewer.window, narrower), narrower.MaxScroll()) << "a held Z reloaded the map";
  KeyUp("z");
  EXPECT_TRUE(ReloadGoesStraightTo(viewer.window, narrower, narrower.MaxScroll(), restored, narrower.MaxScroll()));
}

}  // namespace
}  // namespace e2e
