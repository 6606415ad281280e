// The frame pacer on a clock that moves only when the test or the pacer's
// own sleep moves it: the absolute schedule, late frames, stalls, the rate,
// and the ticks counted while the loop sleeps.
#include "platform/sdl/frame_pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace sv {
namespace {

// Nanoseconds, as SDL's counter on Linux.
constexpr std::uint64_t kCountsPerMs = 1'000'000;
constexpr double kP = 1000.0 / 60;  // one period at 60 Hz, in ms
// The pacer sleeps whole milliseconds, so it may show a frame up to 1 ms
// before its tick.
constexpr double kSleepGrain = 1.0;

class FakeClock : public PacerClock {
 public:
  std::uint64_t Now() override { return now_; }
  std::uint64_t Frequency() override { return 1000 * kCountsPerMs; }
  void SleepMs(std::uint32_t ms) override { now_ += ms * kCountsPerMs; }

  void Advance(double ms) { now_ += static_cast<std::uint64_t>(std::llround(ms * kCountsPerMs)); }
  double Ms() const { return static_cast<double>(now_) / kCountsPerMs; }

 private:
  std::uint64_t now_ = 1000 * kCountsPerMs;  // a counter that has run a while
};

// A pacer started at 60 Hz on a fake clock.
class PacerTest : public ::testing::Test {
 protected:
  PacerTest() { pacer.Start(60); }
  // Shows a frame after `workMs` of drawing; when it was shown.
  double FrameAfter(double workMs) {
    clock.Advance(workMs);
    pacer.WaitForNextFrame();
    return clock.Ms();
  }

  FakeClock clock;
  FramePacer pacer{clock};
};

struct ScheduleCase {
  const char* name;
  // When each frame's drawing is done, ms after the first frame was shown.
  std::vector<double> readyMs;
  // When each frame shows, ms after the first.
  std::vector<double> shownMs;
};

class PacerSchedule : public PacerTest, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(PacerSchedule, ShowsEachFrameAtItsTick) {
  const ScheduleCase& c = GetParam();
  ASSERT_EQ(c.readyMs.size(), c.shownMs.size());
  const double first = FrameAfter(0);
  for (std::size_t i = 1; i < c.readyMs.size(); ++i) {
    EXPECT_NEAR(FrameAfter(std::max(0.0, first + c.readyMs[i] - clock.Ms())) - first, c.shownMs[i], kSleepGrain)
        << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PacerSchedule,
    ::testing::Values(
        // The sub-millisecond rest of each sleep must not add up.
        ScheduleCase{"SteadyWorkStaysOnTheAbsoluteSchedule",
                     {0, 5, kP + 5, 2 * kP + 5, 3 * kP + 5, 4 * kP + 5, 5 * kP + 5, 6 * kP + 5, 7 * kP + 5},
                     {0, kP, 2 * kP, 3 * kP, 4 * kP, 5 * kP, 6 * kP, 7 * kP, 8 * kP}},
        ScheduleCase{"ReadyAtOnceStillWaitsForEachTick", {0, 0, 0, 0, 0}, {0, kP, 2 * kP, 3 * kP, 4 * kP}},
        // Late by half a period: shown at once, and the schedule is kept.
        ScheduleCase{"OneLateFrameShowsAtOnceAndTheNextIsBackOnTime",
                     {0, 5, kP + 5, 3.5 * kP, 3.5 * kP + 1, 4 * kP + 5},
                     {0, kP, 2 * kP, 3.5 * kP, 4 * kP, 5 * kP}},
        // Six periods lost: a new schedule from the late frame, not a burst
        // of frames for the missed ticks.
        ScheduleCase{"AStallStartsANewScheduleWithoutCatchingUp",
                     {0, 5, kP + 5, 8 * kP, 8 * kP + 1, 9 * kP + 5, 10 * kP + 5},
                     {0, kP, 2 * kP, 8 * kP, 9 * kP, 10 * kP, 11 * kP}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RateCase {
  const char* name;
  int refreshRate;
  int framesPerSecond;
};

class PacerRate : public ::testing::TestWithParam<RateCase> {};

// Frames with up to a period of drawing each, for ten seconds.
TEST_P(PacerRate, ShowsNoMoreFramesThanTheRate) {
  FakeClock clock;
  FramePacer pacer{clock};
  pacer.Start(GetParam().refreshRate);
  const double period = 1000.0 / GetParam().framesPerSecond;
  const double end = clock.Ms() + 10'000;
  int frames = 0;
  for (unsigned work = 7; clock.Ms() < end; work = work * 31 % 101) {
    pacer.WaitForNextFrame();
    if (clock.Ms() < end) ++frames;
    clock.Advance(period * work / 101);
  }
  EXPECT_LE(frames, GetParam().framesPerSecond * 10 + 1);
  EXPECT_GE(frames, GetParam().framesPerSecond * 10);
}

INSTANTIATE_TEST_SUITE_P(Rates, PacerRate,
                         ::testing::Values(RateCase{"Unknown", 0, 60}, RateCase{"Hz30", 30, 30},
                                           RateCase{"Hz60", 60, 60}, RateCase{"Hz75", 75, 75},
                                           RateCase{"Hz144", 144, 144}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FramePacer, PeriodInWholeMilliseconds) {
  FakeClock clock;
  FramePacer pacer{clock};
  for (const auto& [rate, ms] : {std::pair{0, 16}, {60, 16}, {30, 33}, {144, 6}}) {
    pacer.Start(rate);
    EXPECT_EQ(pacer.PeriodMs(), ms) << rate << " Hz";
  }
}

// A rate whose period is whole milliseconds, so that each frame shows
// exactly on its tick and the idle times below are measured from the tick.
constexpr int kWholeMsRate = 50;
constexpr double kWholeMsP = 20;

struct IdleCase {
  const char* name;
  double idleMs;       // after the last frame shown
  bool resynchronise;  // then, as after a pause
  double moreIdleMs;   // then
  std::int64_t ticks;  // SkipPassedTicks after all that
  double nextShownMs;  // the next frame, ms after the last one shown
};

class PacerIdle : public PacerTest, public ::testing::WithParamInterface<IdleCase> {};

// While the loop sleeps, the ticks that pass are counted on the absolute
// schedule, and the next frame shown takes the tick after them.
TEST_P(PacerIdle, CountsTheTicksSleptThrough) {
  const IdleCase& c = GetParam();
  pacer.Start(kWholeMsRate);
  FrameAfter(0);
  const double last = FrameAfter(5);
  clock.Advance(c.idleMs);
  if (c.resynchronise) pacer.Resynchronise();
  clock.Advance(c.moreIdleMs);
  EXPECT_EQ(pacer.SkipPassedTicks(), c.ticks);
  EXPECT_EQ(pacer.SkipPassedTicks(), 0) << "each tick is counted once";
  EXPECT_NEAR(FrameAfter(0) - last, c.nextShownMs, kSleepGrain);
}

INSTANTIATE_TEST_SUITE_P(
    Ticks, PacerIdle,
    ::testing::Values(IdleCase{"UnderAPeriod", kWholeMsP / 2, false, 0, 0, kWholeMsP},
                      IdleCase{"UpToTheTick", kWholeMsP, false, 0, 1, 2 * kWholeMsP},
                      IdleCase{"ThreeAndAHalfPeriods", 3.5 * kWholeMsP, false, 0, 3, 4 * kWholeMsP},
                      IdleCase{"ALongIdleKeepsTheSchedule", 100.5 * kWholeMsP, false, 0, 100, 101 * kWholeMsP},
                      IdleCase{"ResynchronisedWithinAPeriodKeepsTheSchedule", 1.5 * kWholeMsP, true, 0, 1,
                               2 * kWholeMsP},
                      // Paused for ten periods: the ticks count from the
                      // moment it went on, the first of them at once.
                      IdleCase{"ResynchronisedAfterAPauseCountsFromThen", 10.5 * kWholeMsP, true, 2.5 * kWholeMsP, 3,
                               13.5 * kWholeMsP}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PacerTest, BeforeTheFirstFrameThereIsNoScheduleToCountOn) {
  clock.Advance(5 * kP);
  pacer.Resynchronise();
  EXPECT_EQ(pacer.SkipPassedTicks(), 0);
  const double arrival = clock.Ms();
  EXPECT_EQ(FrameAfter(0), arrival) << "the first frame shows at once";
}

}  // namespace
}  // namespace sv
