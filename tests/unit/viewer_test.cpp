// Whole runs through the test backend: start-up, the frame contract, the
// scene switch, the Escape wait, closing and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/viewer.h"
#include "platform/testing/recording_kit.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::ScratchDir;

std::vector<std::string> Slice(const std::vector<std::string>& names, std::size_t from, std::size_t count) {
  return {names.begin() + static_cast<long>(from),
          names.begin() + static_cast<long>(std::min(from + count, names.size()))};
}

class ViewerTest : public ::testing::Test {
 protected:
  ViewerTest() {
    kit.fileRoot = dir.Path();
    std::string file;
    for (int r = 0; r < 12; ++r) file += std::string(100, '1') + "\r\n";
    dir.Write("media/mapdata.txt", file);
  }

  int Run() { return RunViewer(kit, state, errors); }
  void Script(std::vector<ScriptedInput> inputs) { kit.script = std::move(inputs); }
  int Count(const std::string& name) const { return static_cast<int>(kit.CallsNamed(name).size()); }
  // Index of the n-th (from 0) call named `name`.
  std::size_t IndexOf(const std::string& name, int n = 0) const {
    for (std::size_t i = 0; i < kit.calls.size(); ++i)
      if (kit.calls[i].name == name && n-- == 0) return i;
    return kit.calls.size();
  }

  ScratchDir dir;
  RecordingKit kit;
  ViewerState state;
  std::ostringstream errors;
};

TEST_F(ViewerTest, StartsUpInOrder) {
  Script({});
  EXPECT_EQ(Run(), 0);
  const std::vector<std::string> names = kit.CallNames();
  EXPECT_EQ(Slice(names, 0, 3), (std::vector<std::string>{"SetWindowed", "SetScreenMode", "Initialise"}));
  EXPECT_EQ(kit.calls[0].args, "1");
  EXPECT_EQ(kit.calls[1].args, "800 300 32 60");
  EXPECT_EQ(Slice(names, 9, 3), (std::vector<std::string>{"CreateFont", "SelectDrawTarget", "PumpMessages"}));
  EXPECT_EQ(kit.calls[9].args, "メイリオ 42 -1 2 -1 -1 0 -1");
  EXPECT_EQ(kit.calls[10].args, "-2");
  EXPECT_TRUE(errors.str().empty());
}

TEST_F(ViewerTest, EachFrameClearsRunsTheSceneAndPresentsThenPumps) {
  Script({{}, {}});
  EXPECT_EQ(Run(), 0);
  // Nothing held, nothing changed: each frame then asks the kit to sleep.
  const std::vector<std::string> frame = {"IsKeyHeld",  "ClearScreen",  "MakeColour",   "FillBox",
                                          "MakeColour", "DrawText",     "MakeColour",   "DrawText",
                                          "PollPad",    "PresentFrame", "PumpMessages", "WaitForInput"};
  const std::size_t first = IndexOf("IsKeyHeld");
  EXPECT_EQ(Slice(kit.CallNames(), first, frame.size()), frame);
  // The second frame's pump reports the close: no wait.
  const std::vector<std::string> last(frame.begin(), frame.end() - 1);
  EXPECT_EQ(Slice(kit.CallNames(), first + frame.size(), last.size()), last);
  EXPECT_EQ(Count("PresentFrame"), 2) << "two inputs, two frames: then the script ran out and the window closed";
  EXPECT_EQ(kit.calls[first].args, "1") << "Escape is key 1";
  EXPECT_EQ(kit.calls[first + 3].args, "0 0 800 600 ffffffff 1");
  EXPECT_EQ(kit.calls[first + 5].args, "100 80 Zキーでスタート ffff00ff 2000001 0 0");
  EXPECT_EQ(kit.calls[first + 7].args, "100 140 カーソルキーで左右に移動 ff000000 2000001 0 0");
  EXPECT_EQ(kit.calls[first + 8].args, "1001");
  EXPECT_EQ(kit.calls.back().name, "End");
}

TEST_F(ViewerTest, ZSwitchesToTheMapViewOnceAndTheLatchCarriesOver) {
  // Frame 1: title; frame 2: Z pressed; frames 3-5: Z held; frame 6
  // released; frame 7 pressed; frame 8 released.
  Script({{},
          {.pad = kPadButton1},
          {.pad = kPadButton1},
          {.pad = kPadButton1},
          {.pad = kPadButton1},
          {},
          {.pad = kPadButton1},
          {}});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(state.scene, Scene::MapView);
  EXPECT_EQ(Count("FillBox"), 2) << "the frame that sees Z still shows the title";
  EXPECT_EQ(Count("DrawSprite"), 384 * 6);
  EXPECT_EQ(Count("OpenTextFile"), 2) << "one load at the switch, one on the new press";
  EXPECT_LT(IndexOf("OpenTextFile"), IndexOf("PresentFrame", 1)) << "the map is read within the switching frame";
  EXPECT_EQ(state.map.MapWidth, 100);
}

TEST_F(ViewerTest, ZHeldAtStartSwitchesInTheFirstFrame) {
  Script({{.pad = kPadButton1}, {.pad = kPadButton1}});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count("FillBox"), 1);
  EXPECT_EQ(Count("OpenTextFile"), 1);
}

TEST_F(ViewerTest, NoFontStillShowsTheTitleAndTakesZ) {
  kit.failFont = true;
  Script({{}, {.pad = kPadButton1}, {}});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(state.TitleFont, kFailed);
  EXPECT_EQ(state.scene, Scene::MapView);
}

TEST_F(ViewerTest, EscapeFrameIsNotDrawnAndTheWaitNeedsReleaseThenPress) {
  Script({{},                                    // frame 1
          {.pad = kPadButton1, .escape = true},  // frame 2 sees Escape (and Z: no effect)
          {.escape = true},                      // wait: still held
          {.escape = true},
          {},                    // released
          {},                    // the pump between the phases
          {},                    // nothing pressed yet
          {.otherInput = true},  // a key: the wait is over
          {}});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count("PresentFrame"), 1);
  EXPECT_EQ(Count("ClearScreen"), 1) << "the Escape frame is neither cleared nor drawn";
  EXPECT_EQ(state.scene, Scene::Title);
  // Start-up, frame 1, then the wait's six: it ends on the press, not on the release.
  EXPECT_EQ(Count("PumpMessages"), 1 + 1 + 6);
  EXPECT_EQ(kit.calls.back().name, "End");
}

TEST_F(ViewerTest, EscapeHeldAtStartDrawsNothing) {
  Script({{.escape = true}, {}, {}, {.otherInput = true}});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count("ClearScreen"), 0);
  EXPECT_EQ(Count("PresentFrame"), 0);
  EXPECT_EQ(Count("End"), 1);
}

// The calls from the n-th (from 0) call named `name` to the end of the run.
std::vector<std::string> CallsFrom(const std::vector<std::string>& names, const std::string& name, int n) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name && n-- == 0) return Slice(names, i, names.size() - i);
  return {};
}

TEST_F(ViewerTest, ClosingFinishesTheFrameAndSkipsTheWait) {
  Script({{}, {}, {.closed = true}, {.otherInput = true}});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Count("PresentFrame"), 2) << "the frame in progress is finished";
  // The loop's pump reports the close; the wait's first pump ends it at once.
  EXPECT_EQ(CallsFrom(kit.CallNames(), "PresentFrame", 1),
            (std::vector<std::string>{"PresentFrame", "PumpMessages", "PumpMessages", "End"}));
}

TEST_F(ViewerTest, ClosingDuringTheWaitEndsIt) {
  Script({{}, {.escape = true}, {.escape = true}, {.closed = true}});
  EXPECT_EQ(Run(), 0);
  // From the Escape check: the wait pumps, finds Escape still held, and
  // ends on the pump that reports the close; nothing is drawn, the kit
  // ends once.
  EXPECT_EQ(CallsFrom(kit.CallNames(), "IsKeyHeld", 1),
            (std::vector<std::string>{"IsKeyHeld", "PumpMessages", "IsAnyInputHeld", "PauseForInput", "PumpMessages",
                                      "End"}));
}

// Another program's run of the same loop: straight into the map view on
// another file, with a step of its own before each frame.
TEST_F(ViewerTest, OptionsStartInTheMapViewWithTheirLoaderAndStepBetweenFrames) {
  std::string other;
  for (int r = 0; r < 12; ++r) other += std::string(60, '2') + "\r\n";
  dir.Write("stages/other.txt", other);
  int loads = 0;
  std::vector<std::size_t> steps;  // the call count at each step
  ViewerOptions options;
  options.startInMapView = true;
  options.loadMap = [&](Kit& k, MapState& map) {
    ++loads;
    LoadMapFile(k, map, "stages\\other.txt");
  };
  options.beforeEachFrame = [&](Kit&, ViewerState&) { steps.push_back(kit.calls.size()); };
  state.map.ScrollColumn = 50;
  // Frames 1-2 still, frame 3 Z, frame 4 released.
  Script({{}, {}, {.pad = kPadButton1}, {}});
  EXPECT_EQ(RunViewer(kit, state, errors, options), 0);

  EXPECT_EQ(Count("FillBox"), 0) << "no title frame";
  EXPECT_EQ(Count("DrawSprite"), 384 * 4);
  EXPECT_EQ(loads, 2) << "once before the first frame, once on Z";
  EXPECT_LT(IndexOf("OpenTextFile"), IndexOf("PumpMessages")) << "the map is there for the first frame";
  EXPECT_EQ(Count("OpenTextFile"), 2) << "the default loader was not used";
  EXPECT_EQ(state.map.MapWidth, 60);
  EXPECT_EQ(state.map.ScrollColumn, 28) << "pulled back by the loader's rule";
  ASSERT_EQ(steps.size(), 4u) << "one before each frame";
  for (std::size_t step : steps) {
    EXPECT_TRUE(kit.calls[step - 1].name == "PumpMessages" || kit.calls[step - 1].name == "WaitForInput")
        << "after the last frame's pump or wait: " << kit.calls[step - 1].name;
    EXPECT_EQ(kit.calls[step].name, "IsKeyHeld") << "before the Escape check";
  }
}

struct FailureCase {
  const char* name;
  bool failInitialise;
  const char* failingImage;
  const char* message;
};

// A sprite is named in the message as this system names the file.
std::string ExpectedMessage(const FailureCase& c) {
  if (c.failInitialise) return c.message;
  return "cannot load " + NativePath(c.failingImage) + ": No such file or directory";
}

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, EndsAtOnceWithMinusOneAndOneLine) {
  const FailureCase& c = GetParam();
  RecordingKit kit;
  kit.failInitialise = c.failInitialise;
  kit.failingImage = c.failingImage;
  kit.script = {{}, {}};
  ViewerState state;
  std::ostringstream errors;
  EXPECT_EQ(RunViewer(kit, state, errors), -1);
  EXPECT_EQ(errors.str(), "stageview: " + ExpectedMessage(c) + "\n");
  const std::vector<std::string> names = kit.CallNames();
  for (const char* never : {"CreateFont", "PumpMessages", "ClearScreen", "PresentFrame", "IsAnyInputHeld", "End"})
    EXPECT_EQ(std::count(names.begin(), names.end(), never), 0) << never;
}

INSTANTIATE_TEST_SUITE_P(Paths, StartupFailure,
                         ::testing::Values(FailureCase{"Initialise", true, "", "another stageview is already running"},
                                           FailureCase{"Chara01", false, "media\\smp2_chara01.png",
                                                       ""},
                                           FailureCase{"Block", false, "media\\smp2_block.png",
                                                       ""},
                                           FailureCase{"Chara02", false, "media\\smp2_chara02.png",
                                                       ""},
                                           FailureCase{"Chara03", false, "media\\smp2_chara03.png",
                                                       ""},
                                           FailureCase{"Knife", false, "media\\smp2_knife.png",
                                                       ""},
                                           FailureCase{"Bullet", false, "media\\smp2_bullet.png",
                                                       ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sv
