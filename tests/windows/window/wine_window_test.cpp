// stageview.exe under Wine, used as a person would: the title and the map
// views equal the Linux viewer's pixel for pixel, held arrows scroll, Z
// reloads an edited map, and each way out ends with its status.
#include <functional>
#include <iostream>
#include <thread>

#include "tests/e2e/viewer_fixture.h"
#include "tests/windows/window/wine_window.h"

namespace e2e {
namespace {

constexpr milliseconds kShowTimeout{10000};
constexpr milliseconds kExitTimeout{5000};
constexpr milliseconds kScrollTimeout{10000};
// Long enough for a running frame loop to draw dozens of frames.
constexpr milliseconds kStillCheck{1000};
// Longer than the period of any timer that wakes a program every few
// seconds: one such wake-up at least falls inside.
constexpr milliseconds kLeftAlone{4000};

// A stage whose every third cell holds a byte with no sprite: letters,
// other digits, punctuation.
StageMap WithStrayBytes(StageMap map) {
  const std::string stray = "A4x9#";
  std::size_t next = 0;
  for (auto& row : map.rows) {
    for (std::size_t c = 0; c < row.size(); c += 3) row[c] = stray[next++ % stray.size()];
  }
  return map;
}

struct PictureCase {
  const char* name;
  // The stage written into both viewers' media, or the sample when empty.
  std::function<std::optional<StageMap>()> stage;
  bool mapView;
};

// A case is shown by its name, not its bytes.
void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

class PictureTest : public WineWindowTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, WindowsViewerShowsTheLinuxViewersPicture) {
  if (const auto stage = GetParam().stage()) WriteStage(*stage);
  const sv::RgbaImage expected = LinuxPicture(GetParam().mapView);

  const auto viewer = StartAtTitle();
  if (GetParam().mapView) EnterMapView(viewer.window, ReadStageMap((MediaDir() / "mapdata.txt").string()));

  sv::RgbaImage shown;
  PollUntil([&] { return (shown = ClientPicture(viewer.window)).pixels == expected.pixels; }, kShowTimeout);
  EXPECT_TRUE(SamePixels(expected, shown));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureTest,
    ::testing::Values(PictureCase{"Title", [] { return std::optional<StageMap>(); }, false},
                      PictureCase{"SampleStage", [] { return std::optional<StageMap>(); }, true},
                      // Narrower than the window: row 6 only 4 cells long.
                      PictureCase{"NarrowStage", [] { return std::optional(MakeStage(11, 24)); }, true},
                      PictureCase{"OneScreenStage", [] { return std::optional(MakeStage(12, 32)); }, true},
                      // Row 9 as long as a row may be.
                      PictureCase{"WidestStage", [] { return std::optional(MakeStage(13, 243)); }, true},
                      PictureCase{"StrayBytesStage", [] { return std::optional(WithStrayBytes(MakeStage(14, 40))); },
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WineWindowTest, HeldArrowsScrollTheStageAndStopAtItsStart) {
  const StageMap map = ReadStageMap((MediaDir() / "mapdata.txt").string());
  ASSERT_GT(map.MaxScroll(), 3) << "the sample is too narrow to scroll";
  const auto viewer = StartAtTitle();
  EnterMapView(viewer.window, map);

  ASSERT_TRUE(HoldKeyUntil(
      "Right", [&] { return ScrollShown(viewer.window, map).value_or(0) >= 3; }, kScrollTimeout))
      << "holding Right did not scroll";
  std::optional<int> settled;
  ASSERT_TRUE(PollUntil([&] { return (settled = ScrollShown(viewer.window, map)).has_value(); }, kShowTimeout))
      << "the stage does not rest at a whole column";
  EXPECT_GE(*settled, 3);

  ASSERT_TRUE(HoldKeyUntil(
      "Left", [&] { return ScrollShown(viewer.window, map) == 0; }, kScrollTimeout))
      << "holding Left did not scroll back";
  // Held on at the first column, it stays there.
  KeyDown("Left");
  std::this_thread::sleep_for(kStillCheck);
  KeyUp("Left");
  EXPECT_EQ(ScrollShown(viewer.window, map), 0);
}

TEST_F(WineWindowTest, ZReloadsTheMapFileAfterItWasEdited) {
  const StageMap sample = ReadStageMap((MediaDir() / "mapdata.txt").string());
  const StageMap edited = MakeStage(21, 60);
  const auto viewer = StartAtTitle();
  EnterMapView(viewer.window, sample);

  WriteStage(edited);
  std::this_thread::sleep_for(kStillCheck);
  EXPECT_TRUE(Art().Mismatches(ClientPicture(viewer.window), sample, 0).empty()) << "reloaded before Z";

  EXPECT_TRUE(HoldKeyUntil(
      "z", [&] { return Art().Mismatches(ClientPicture(viewer.window), edited, 0).empty(); }, kShowTimeout))
      << "Z did not show the edited stage";
}

class ExitTest;

struct ExitCase {
  const char* name;
  // Brings about the end, given the folder's media; returns the process
  // whose status counts.
  std::function<ChildProcess&(ExitTest&)> act;
  int status;
  // What the one line on stderr names, if the case has one.
  const char* message;
};

class ExitTest : public WineWindowTest, public ::testing::WithParamInterface<ExitCase> {
 public:
  using WineWindowTest::EnterMapView;
  using WineWindowTest::LaunchWindows;
  using WineWindowTest::MediaDir;
  using WineWindowTest::StartAtTitle;
  using WineWindowTest::Tap;
  using WineWindowTest::X;

  // Whether the viewer ends within `span` of doing nothing.
  static bool EndsWithin(ChildProcess& viewer, milliseconds span) { return viewer.WaitForExit(span).has_value(); }
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

TEST_P(ExitTest, EndsWithItsStatus) {
  ChildProcess& ending = GetParam().act(*this);

  EXPECT_EQ(ending.WaitForExit(kExitTimeout), GetParam().status);
  if (GetParam().message != nullptr) {
    EXPECT_TRUE(IsOneErrorLine(StderrOf(ending), GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(Exits, ExitTest,
                         ::testing::Values(ExitCase{"EscapeThenAKey",
                                                    [](ExitTest& t) -> ChildProcess& {
                                                      const auto viewer = t.StartAtTitle();
                                                      t.EnterMapView(
                                                          viewer.window,
                                                          ReadStageMap((t.MediaDir() / "mapdata.txt").string()));
                                                      t.Tap("Escape");
                                                      EXPECT_FALSE(ExitTest::EndsWithin(*viewer.process, kStillCheck))
                                                          << "ended before a key";
                                                      t.Tap("x");
                                                      return *viewer.process;
                                                    },
                                                    0, nullptr},
                                           ExitCase{"ClosingTheWindow",
                                                    [](ExitTest& t) -> ChildProcess& {
                                                      const auto viewer = t.StartAtTitle();
                                                      t.X().SendDeleteWindow(viewer.window);
                                                      return *viewer.process;
                                                    },
                                                    0, nullptr},
                                           ExitCase{"SecondInstance",
                                                    [](ExitTest& t) -> ChildProcess& {
                                                      const auto first = t.StartAtTitle();
                                                      ChildProcess& second = t.LaunchWindows();
                                                      EXPECT_TRUE(second.WaitForExit(kExitTimeout).has_value());
                                                      EXPECT_TRUE(first.process->Running())
                                                          << "the first instance ended";
                                                      return second;
                                                    },
                                                    255, nullptr},
                                           ExitCase{"MissingSprite",
                                                    [](ExitTest& t) -> ChildProcess& {
                                                      std::filesystem::remove(t.MediaDir() / "smp2_bullet.png");
                                                      return t.LaunchWindows();
                                                    },
                                                    255, "smp2_bullet.png"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Left alone, with the pointer off its window, the viewer neither presents
// nor wakes: all its threads, Wine's among them, sleep. (A pointer resting
// over the window is left out: Wine follows it with a timer of its own that
// wakes, some 2.5 times a second, any program that asks to hear when the
// pointer leaves, as every SDL window does.)
TEST_F(WineWindowTest, LeftAloneItPresentsNothingAndSleeps) {
  const auto viewer = StartAtTitle();
  MovePointerAway();
  const auto expectAtRest = [&](const char* what) {
    // Whatever the start, the keys and the pointer's leaving left to do is
    // done first.
    std::this_thread::sleep_for(kStillCheck);
    if (!Frames().WatchWindow(viewer.window)) throw std::runtime_error("no window to count frames of");
    const long before = VoluntarySwitches(viewer.process->Pid());
    Frames().RunUntil(Clock::now() + kLeftAlone);
    const long wakeUps = VoluntarySwitches(viewer.process->Pid()) - before;
    RecordProperty(std::string(what) + "_wake_ups", static_cast<int>(wakeUps));
    EXPECT_EQ(Frames().Frames(), 0) << what;
    EXPECT_EQ(wakeUps, 0) << what << ": woke in " << kLeftAlone.count() << " ms with nothing to do";
  };
  expectAtRest("title");
  EnterMapView(viewer.window, ReadStageMap((MediaDir() / "mapdata.txt").string()));
  expectAtRest("map_view");
}

}  // namespace
}  // namespace e2e
