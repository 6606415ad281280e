// Without the focus, or minimised, the viewer draws no frames and sleeps;
// with the focus back it goes on.
#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr milliseconds kPauseTimeout{5000};
constexpr milliseconds kIdleProbe{500};
constexpr milliseconds kIdleMeasure{4000};
constexpr double kIdleShare = 0.01;  // of one core
constexpr milliseconds kResumeTimeout{5000};

// The share of one core that `pid` uses over `span`.
double CpuShare(pid_t pid, milliseconds span) {
  const double before = CpuSeconds(pid);
  std::this_thread::sleep_for(span);
  return (CpuSeconds(pid) - before) / std::chrono::duration<double>(span).count();
}

enum class FocusLoss { OtherWindowFocused, Minimised };

class FocusTest : public ViewerTest, public ::testing::WithParamInterface<FocusLoss> {};

TEST_P(FocusTest, FramesStopWithoutTheFocusAndResumeWhenItComesBack) {
  const auto viewer = StartViewerAtTitle();
  EnterMapView(viewer.window, SampleMap());
  const pid_t pid = viewer.process->Pid();
  std::cout << "CPU while drawing: " << 100 * CpuShare(pid, kIdleMeasure) << " %\n";

  if (GetParam() == FocusLoss::OtherWindowFocused) {
    X().Focus(X().CreateOtherWindow(X().Geometry(viewer.window)));
  } else {
    X().Minimise(viewer.window);
  }
  // The pause is seen from outside only as the CPU use dropping.
  ASSERT_TRUE(PollUntil([&] { return CpuShare(pid, kIdleProbe) < kIdleShare; }, kPauseTimeout))
      << "the viewer went on using the CPU";
  const double idle = CpuShare(pid, kIdleMeasure);
  RecordProperty("idle_cpu_percent", std::to_string(100 * idle));
  std::cout << "CPU while paused: " << 100 * idle << " %\n";
  EXPECT_LT(idle, kIdleShare);
  EXPECT_TRUE(viewer.process->Running());

  if (GetParam() == FocusLoss::Minimised) X().Restore(viewer.window);
  X().Focus(viewer.window);
  EXPECT_TRUE(HoldKeyUntil(
      "Right", [&] { return ScrollShown(viewer.window, SampleMap()).value_or(0) > 0; }, kResumeTimeout))
      << "frames did not resume";
}

INSTANTIATE_TEST_SUITE_P(Ways, FocusTest, ::testing::Values(FocusLoss::OtherWindowFocused, FocusLoss::Minimised),
                         [](const auto& info) {
                           return std::string(info.param == FocusLoss::Minimised ? "Minimised" : "OtherWindowFocused");
                         });

}  // namespace
}  // namespace e2e
