// A minute of scrolling and reloading leaves the viewer's memory where it was
// once warmed up.
#include <sstream>

#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr auto kRun = std::chrono::seconds{60};
constexpr auto kWarmUp = std::chrono::seconds{10};
constexpr long kAllowedGrowthKib = 2048;
// At 60 frames a second, a second and a half to the right, then most of a
// second back.
constexpr long kRightHoldFrames = 90;
constexpr long kLeftHoldFrames = 42;

TEST_F(ViewerTest, MemoryStaysFlatOverAMinuteOfScrollingAndReloading) {
  const auto viewer = StartViewerAtTitle();
  EnterMapView(viewer.window, SampleMap());
  const pid_t pid = viewer.process->Pid();
  // A wide stage and one that pulls the view back, in turn.
  const StageMap stages[] = {MakeStage(3, 200), MakeStage(4, 60)};
  const std::string mapFile = MediaDir() + "/mapdata.txt";

  const auto start = Clock::now();
  long warmKib = 0;
  std::vector<long> samplesKib;
  int reloads = 0;
  while (Clock::now() - start < kRun) {
    HoldKeyForFrames("Right", kRightHoldFrames);
    HoldKeyForFrames("Left", kLeftHoldFrames);
    WriteStageMap(mapFile, stages[reloads % 2]);
    Tap("z");
    ++reloads;
    samplesKib.push_back(ResidentKib(pid));
    if (warmKib == 0 && Clock::now() - start >= kWarmUp) warmKib = samplesKib.back();
  }

  std::ostringstream series;
  for (long kib : samplesKib) series << " " << kib;
  std::cout << "VmRSS KiB over " << reloads << " reloads:" << series.str() << "\n";
  RecordProperty("rss_warm_kib", static_cast<int>(warmKib));
  RecordProperty("rss_last_kib", static_cast<int>(samplesKib.back()));
  EXPECT_LE(samplesKib.back(), warmKib + kAllowedGrowthKib) << series.str();
  // Still the working viewer: the last stage written is the one shown.
  EXPECT_NO_THROW(SettledScroll(viewer.window, stages[(reloads - 1) % 2]));
}

}  // namespace
}  // namespace e2e
