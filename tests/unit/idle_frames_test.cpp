// The frame loop that sleeps while nothing is held, against the loop that
// never sleeps: one timeline of input, tick by tick, must give the same
// pictures and the same state at every display tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "platform/testing/recording_kit.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::ScratchDir;

// What the frame at a tick leaves behind.
struct TickState {
  Scene scene;
  int ScrollColumn;
  int StepCounter;
  bool StartKeyLatch;
  bool operator==(const TickState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TickState& s) {
  return out << "{scene " << static_cast<int>(s.scene) << ", ScrollColumn " << s.ScrollColumn << ", StepCounter "
             << s.StepCounter << ", StartKeyLatch " << s.StartKeyLatch << "}";
}

bool IsDraw(const KitCall& call) {
  return call.name == "ClearScreen" || call.name == "FillBox" || call.name == "DrawText" || call.name == "DrawSprite";
}

struct Frame {
  std::vector<KitCall> draws;
  TickState state;
};

// One run of the viewer: each presented frame by its tick.
struct Recording {
  int status = 0;
  std::map<std::int64_t, Frame> frames;
};

// A stage whose columns differ, so any scroll difference shows in the draws.
std::string StageFile() {
  std::string file;
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 100; ++c) file += "0123"[(c * 5 + c / 3 + r) % 4];
    file += "\r\n";
  }
  return file;
}

Recording Record(const std::vector<ScriptedInput>& timeline, bool sleeps) {
  ScratchDir dir;
  dir.Write("media/mapdata.txt", StageFile());
  RecordingKit kit;
  kit.fileRoot = dir.Path();
  kit.script = timeline;
  kit.sleeps = sleeps;
  ViewerState state;
  Recording recording;
  std::size_t frameStart = 0;
  kit.onPresent = [&](std::int64_t tick) {
    Frame& frame = recording.frames[tick];
    for (std::size_t i = frameStart; i < kit.calls.size(); ++i)
      if (IsDraw(kit.calls[i])) frame.draws.push_back(kit.calls[i]);
    frame.state = {state.scene, state.map.ScrollColumn, state.map.StepCounter, state.StartKeyLatch};
    frameStart = kit.calls.size();
  };
  std::ostringstream errors;
  recording.status = RunViewer(kit, state, errors);
  return recording;
}

// Every tick of the loop that never slept, from `fromTick` on, against
// what the sleeping loop showed `shift` ticks later: its own frame, or the
// last one it drew before.
void ExpectSameTickByTick(const Recording& awake, const Recording& sleeping, std::int64_t fromTick = 0,
                          std::int64_t shift = 0) {
  EXPECT_EQ(sleeping.status, awake.status);
  for (auto it = awake.frames.lower_bound(fromTick); it != awake.frames.end(); ++it) {
    const auto& [tick, frame] = *it;
    auto own = sleeping.frames.upper_bound(tick + shift);
    ASSERT_NE(own, sleeping.frames.begin()) << "the sleeping loop drew no frame before tick " << tick;
    const Frame* shown = &(--own)->second;
    if (own->first == tick + shift) {
      EXPECT_EQ(shown->state, frame.state) << "tick " << tick;
    } else {
      // A tick slept through: the loop that drew it changed nothing there.
      EXPECT_EQ(frame.state.scene, shown->state.scene) << "tick " << tick;
      EXPECT_EQ(frame.state.ScrollColumn, shown->state.ScrollColumn) << "tick " << tick;
      EXPECT_EQ(frame.state.StartKeyLatch, shown->state.StartKeyLatch) << "tick " << tick;
    }
    EXPECT_EQ(shown->draws, frame.draws) << "the picture at tick " << tick;
  }
}

ScriptedInput Idle(std::int64_t ticks) { return {.ticks = ticks}; }
ScriptedInput Held(std::uint32_t pad, std::int64_t ticks) { return {.pad = pad, .ticks = ticks}; }

struct TimelineCase {
  const char* name;
  std::vector<ScriptedInput> timeline;
  int finalScroll;  // where the view ends, to show the timeline does what its name says
};

class IdleFrames : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(IdleFrames, SleepingGivesTheSamePicturesAndStateAtEveryTick) {
  const Recording awake = Record(GetParam().timeline, false);
  const Recording sleeping = Record(GetParam().timeline, true);
  ExpectSameTickByTick(awake, sleeping);
  ASSERT_FALSE(awake.frames.empty());
  EXPECT_EQ(awake.frames.rbegin()->second.state.ScrollColumn, GetParam().finalScroll);
  EXPECT_EQ(awake.frames.size(), static_cast<std::size_t>(awake.frames.rbegin()->first))
      << "the loop that never sleeps drew every tick";
  // Each timeline holds an idle gap of more than 50 ticks.
  EXPECT_LT(sleeping.frames.size() + 50, awake.frames.size()) << "the idle gaps were slept through";
}

// Z pressed at the title and released: the map view at column 0, idle.
std::vector<ScriptedInput> Then(std::vector<ScriptedInput> start, const std::vector<ScriptedInput>& more) {
  start.insert(start.end(), more.begin(), more.end());
  return start;
}
const std::vector<ScriptedInput> kIntoMapView = {Idle(4), Held(kPadButton1, 6), Idle(1)};

INSTANTIATE_TEST_SUITE_P(
    Timelines, IdleFrames,
    ::testing::Values(
        // 23 ticks of Right held: 4 or 5 steps, by the StepCounter's phase after the gap.
        TimelineCase{"PressAfterAGapOfNoMultipleOfFive",
                     Then(kIntoMapView, {Idle(233), Held(kPadRight, 23), Idle(101)}), 5},
        TimelineCase{
            "PressAfterAGapInTheTitle", {Idle(77), Held(kPadButton1, 3), Idle(3), Held(kPadRight, 12), Idle(50)}, 2},
        // The tap falls between two step frames after the gap, so it scrolls not at all.
        TimelineCase{"TapBetweenStepFramesAfterAGap",
                     Then(kIntoMapView, {Held(kPadRight, 10), Idle(120), Held(kPadRight, 2), Idle(64)}), 2},
        TimelineCase{"TapOnAStepFrameAfterAGap",
                     Then(kIntoMapView, {Held(kPadRight, 10), Idle(122), Held(kPadRight, 2), Idle(64)}), 3},
        // Reloads of the same file: nothing in view changes.
        TimelineCase{"ZAfterAGapReloadsAndChangesNothing",
                     Then(kIntoMapView, {Held(kPadRight, 15), Idle(301), Held(kPadButton1, 4), Idle(99),
                                         Held(kPadButton1, 1), Idle(40)}),
                     3},
        TimelineCase{
            "ZHeldIntoTheMapViewThenAGap",
            {Idle(2), Held(kPadButton1, 57), Idle(203), Held(kPadButton1, 2), Idle(30), Held(kPadRight, 9), Idle(9)},
            2},
        TimelineCase{"LeftAndRightTogetherAfterAGap",
                     Then(kIntoMapView, {Held(kPadRight, 25), Idle(87), Held(kPadLeft | kPadRight, 30), Idle(13),
                                         Held(kPadLeft, 6), Idle(40)}),
                     4},
        TimelineCase{
            "EscapeAfterAGap",
            Then(kIntoMapView,
                 {Held(kPadRight, 20), Idle(149), {.escape = true, .ticks = 3}, Idle(2), {.otherInput = true}}),
            4},
        TimelineCase{
            "FocusLostDuringAGap",
            Then(kIntoMapView, {Idle(33), {.inactive = true, .ticks = 4}, Idle(58), Held(kPadRight, 11), Idle(20)}), 2},
        TimelineCase{"ClosedDuringAGap", Then(kIntoMapView, {Held(kPadRight, 7), Idle(91), {.closed = true}}), 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdleFramesAtLength, AGapOfAnyLengthIsSleptThroughAtOnceAndKeepsTheStepRhythm) {
  // A gap of 10^12 + 3 ticks leaves the StepCounter where one of 8 does.
  constexpr std::int64_t kLongGap = 1'000'000'000'003;
  constexpr std::int64_t kShortGap = 8;
  const auto timeline = [&](std::int64_t gap) {
    return Then(kIntoMapView, {Held(kPadRight, 6), Idle(gap), Held(kPadRight, 13), Idle(30)});
  };
  const Recording awake = Record(timeline(kShortGap), false);
  const Recording sleeping = Record(timeline(kLongGap), true);
  const std::int64_t gapEnds = 11 + 6 + kShortGap;
  ExpectSameTickByTick(awake, sleeping, gapEnds + 1, kLongGap - kShortGap);
  EXPECT_EQ(sleeping.frames.rbegin()->second.state, awake.frames.rbegin()->second.state);
  EXPECT_EQ(sleeping.frames.rbegin()->second.state.ScrollColumn, 3);
  EXPECT_LT(sleeping.frames.size(), 40u);
}

}  // namespace
}  // namespace sv
