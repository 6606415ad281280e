// The whole viewer process under a private Xvfb, beside the floor: a bare
// SDL program that opens the same window and presents cleared frames at the
// same rate. Both are watched from outside, with no hooks in either: frames
// as damage to the window, processor time and peak memory from /proc, and
// start-up as the time from the start to the window's first damage (its
// first presented frame), wake-ups as the voluntary context switches of
// all the program's threads. Runs alternate between the two programs, and
// the table gives each figure's median and range over the runs. Last, the
// delay from a key press (XTest) to the viewer's next frame after an idle
// pause, against the same delay while it scrolls.
//   process_bench [--runs N] [--seconds S] [--starts N] [--presses N] [--viewer PATH]
// --viewer measures another build of stageview, e.g. an older one.
//   process_bench --saves N [--seconds S]
// measures `stagetool view --watch` instead: from each of N saves to the
// first frame that shows it, focused and not, against the floor of a load
// and one frame; and what a watching window costs while nothing happens.
//   process_bench --storm N [--seconds S]
// saves a stage of 12 rows of 255 bytes N times over S seconds into an
// unfocused watching window, in place, renamed over and deleted and made
// anew by turns: the picture after, the loads it reported, and its
// descriptors and peak memory against those after the first save.
//   process_bench --gotos N [--seconds S]
// measures `stagetool view --goto`: from the start of each of N commands to
// the first frame of the running view that shows the place, focused and
// not, against the floor of starting `stagetool --version` and one frame;
// and what a view with its socket open costs while nothing happens.
//   process_bench --texts N [--seconds S]
// measures an editor's unsaved text in a running view, as a language
// server sends it on each keystroke (ShowEditorText, one byte changed each
// time): from the send to the first frame that shows it, focused and not,
// against goto to picture in the same run; and what a still view showing
// an editor's text costs.
//   process_bench --busy N [--seconds S] [--before PATH]
// measures `stagetool view` where others are busy: a watching view while
// another file in its folder is emptied in a loop for S seconds (frames,
// CPU and wake-ups of the view), and a view whose socket N silent
// connections flood (the time until all are taken, frames meanwhile, the
// lines on its stderr, and what a goto meanwhile does); with --before, the
// same of another build's stagetool first, e.g. an older one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_stage.h"
#include "bench/x_display.h"
#include "map/map_data.h"
#include "platform/canvas_kit.h"
#include "tests/support/child_process.h"
#include "tools/stage_window/editor_text.h"

namespace sv::bench {

namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 300;
constexpr double kRefreshRate = 60;       // what SDL takes for a display that does not say
constexpr double kMaxCpuUnfocused = 0.5;  // % of a core
constexpr double kMaxCpuIdle = 0.02;      // % of a core
constexpr double kMaxWakeUpsIdle = 1;     // a second
constexpr double kMaxKeyDelayRatio = 1.1;
constexpr double kMaxCpuRatioScrolling = 1.3;
constexpr double kMaxStartUpRatio = 1.2;
constexpr double kMaxExtraPeakMib = 8;
constexpr auto kFirstFrameTimeout = std::chrono::seconds(10);
constexpr auto kSettle = std::chrono::seconds(1);
constexpr auto kKeyHold = std::chrono::milliseconds(150);
// Pauses before each timed key press: long enough for the viewer to fall
// idle, or a few frames while it scrolls; a few milliseconds more each
// time, so the presses fall at every point of the frame period.
constexpr auto kIdlePause = std::chrono::milliseconds(700);
constexpr auto kScrollingPause = std::chrono::milliseconds(150);
constexpr auto kPauseStep = std::chrono::milliseconds(3);
constexpr auto kNextFrameTimeout = std::chrono::seconds(2);
constexpr e2e::milliseconds kToolTimeout{10000};

struct Options {
  int runs = 3;
  double seconds = 10;
  int starts = 10;
  int presses = 20;
  std::string viewer = STAGEVIEW_BINARY;
  int saves = 0;       // more than 0: measure stagetool view --watch
  int storm = 0;       // more than 0: a storm of saves into stagetool view --watch
  int gotos = 0;       // more than 0: measure stagetool view --goto
  int texts = 0;       // more than 0: measure an editor's text in a running view
  int busy = 0;        // more than 0: a busy folder and a socket flooded with this many connections
  std::string before;  // another stagetool to measure first under --busy
};

enum class Scene { TitleIdle, MapIdle, MapScrolling, MapUnfocused };

struct SceneRun {
  double framesPerSecond = 0;
  double cpuPercent = 0;
  double wakeUpsPerSecond = 0;
  double peakMib = 0;
};

// Milliseconds from a key press to the next presented frame.
struct KeyDelays {
  std::vector<double> afterIdlePause;
  std::vector<double> whileScrolling;
};

// Each figure's values over the runs, for the viewer and for the floor.
struct Figure {
  std::vector<double> viewer;
  std::vector<double> floor;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Lowest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double Highest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

std::string Format(const char* pattern, double a, double b = 0, double c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

std::string Summary(const std::vector<double>& values, const char* unit) {
  const std::string pattern = std::string("%.3g") + (*unit != '\0' ? " " : "") + unit + " [%.3g–%.3g]";
  return Format(pattern.c_str(), Median(values), Lowest(values), Highest(values));
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class ProcessBench {
 public:
  ProcessBench(XDisplay& display, const ScratchStage& stage) : display_(display), stage_(stage) {}

  SceneRun RunScene(const std::string& binary, Scene scene, double seconds) {
    const auto program = StartAndWaitForFirstFrame(binary);
    display_.FocusWatchedWindow();
    Wait(kSettle);
    if (scene != Scene::TitleIdle) Press("z");
    if (scene == Scene::MapScrolling) Key("keydown", "Right");
    if (scene == Scene::MapIdle) Wait(kSettle);
    if (scene == Scene::MapUnfocused) {
      display_.FocusOwnWindow();
      Wait(kSettle);
    }
    // Frames presented while xdotool ran are still to be read: they belong
    // before the start.
    Wait(Clock::duration::zero());
    const long framesBefore = display_.Frames();
    const double cpuBefore = e2e::CpuSeconds(program->Pid());
    const long switchesBefore = e2e::VoluntarySwitches(program->Pid());
    const auto start = Clock::now();
    display_.RunUntil(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    const double elapsed = SecondsSince(start);
    SceneRun run;
    run.cpuPercent = 100 * (e2e::CpuSeconds(program->Pid()) - cpuBefore) / elapsed;
    run.wakeUpsPerSecond = static_cast<double>(e2e::VoluntarySwitches(program->Pid()) - switchesBefore) / elapsed;
    run.framesPerSecond = static_cast<double>(display_.Frames() - framesBefore) / elapsed;
    run.peakMib = static_cast<double>(e2e::PeakResidentKib(program->Pid())) / 1024;
    if (scene == Scene::MapScrolling) Key("keyup", "Right");
    return run;
  }

  // `presses` presses of Z in the map view, each after an idle pause, then
  // as many while Right is held.
  KeyDelays KeyToNextFrame(const std::string& binary, int presses) {
    const auto program = StartAndWaitForFirstFrame(binary);
    display_.FocusWatchedWindow();
    Wait(kSettle);
    Press("z");
    KeyDelays delays;
    for (int i = 0; i < presses; ++i) {
      Wait(kIdlePause + i * kPauseStep);
      delays.afterIdlePause.push_back(PressZToNextFrame());
    }
    display_.SendKey("Right", true);
    for (int i = 0; i < presses; ++i) {
      Wait(kScrollingPause + i * kPauseStep);
      delays.whileScrolling.push_back(PressZToNextFrame());
    }
    display_.SendKey("Right", false);
    return delays;
  }

  // Milliseconds from the start to the first presented frame, with
  // `environment` added to the program's.
  double StartUp(const std::string& binary, const std::map<std::string, std::string>& environment = {}) {
    const auto program = StartAndWaitForFirstFrame(binary, environment);
    return std::chrono::duration<double, std::milli>(display_.FirstFrame() - program->Started()).count();
  }

 private:
  std::unique_ptr<e2e::ChildProcess> StartAndWaitForFirstFrame(
      const std::string& binary, const std::map<std::string, std::string>& environment = {}) {
    display_.WatchNextWindow(kWindowWidth, kWindowHeight);
    e2e::LaunchOptions options;
    options.argv = {binary};
    options.workDir = stage_.Path();
    options.env = environment;
    options.env["DISPLAY"] = display_.Name();
    auto program = std::make_unique<e2e::ChildProcess>(options);
    if (!display_.RunUntil(Clock::now() + kFirstFrameTimeout, [this] { return display_.Frames() > 0; })) {
      throw std::runtime_error(binary + " presented no frame");
    }
    return program;
  }

  void Wait(Clock::duration duration) { display_.RunUntil(Clock::now() + duration); }

  // Z reloads the same map: the frames after it show what was shown.
  double PressZToNextFrame() {
    Wait(Clock::duration::zero());
    const long before = display_.Frames();
    const auto pressed = Clock::now();
    display_.SendKey("z", true);
    if (!display_.RunUntil(pressed + kNextFrameTimeout, [&] { return display_.Frames() > before; })) {
      throw std::runtime_error("no frame after a key press");
    }
    const double delay = std::chrono::duration<double, std::milli>(display_.LastFrame() - pressed).count();
    Wait(kKeyHold);
    display_.SendKey("z", false);
    return delay;
  }

  void Key(const char* action, const char* key) {
    e2e::LaunchOptions options;
    options.argv = {"xdotool", action, key};
    options.env["DISPLAY"] = display_.Name();
    e2e::ChildProcess xdotool(options);
    if (xdotool.WaitForExit(kToolTimeout) != 0) throw std::runtime_error(std::string("xdotool ") + action + " failed");
  }

  // Held long enough for a once-a-frame poll to see it.
  void Press(const char* key) {
    Key("keydown", key);
    Wait(kKeyHold);
    Key("keyup", key);
    Wait(kSettle / 2);
  }

  XDisplay& display_;
  const ScratchStage& stage_;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const double value = std::atof(argv[i + 1]);
    if (name == "--viewer") {
      options.viewer = argv[i + 1];
    } else if (name == "--runs") {
      options.runs = std::max(1, static_cast<int>(value));
    } else if (name == "--seconds") {
      options.seconds = std::max(1.0, value);
    } else if (name == "--starts") {
      options.starts = std::max(1, static_cast<int>(value));
    } else if (name == "--presses") {
      options.presses = std::max(1, static_cast<int>(value));
    } else if (name == "--saves") {
      options.saves = std::max(1, static_cast<int>(value));
    } else if (name == "--storm") {
      options.storm = std::max(2, static_cast<int>(value));
    } else if (name == "--gotos") {
      options.gotos = std::max(1, static_cast<int>(value));
    } else if (name == "--texts") {
      options.texts = std::max(1, static_cast<int>(value));
    } else if (name == "--busy") {
      options.busy = std::max(1, static_cast<int>(value));
    } else if (name == "--before") {
      options.before = argv[i + 1];
    } else {
      throw std::runtime_error("unknown option " + name +
                               " (--runs N, --seconds S, --starts N, --presses N, --viewer PATH, --saves N, --storm N, "
                               "--gotos N, --texts N, --busy N, --before PATH)");
    }
  }
  return options;
}

const char* SceneName(Scene scene) {
  switch (scene) {
    case Scene::TitleIdle:
      return "title, idle";
    case Scene::MapIdle:
      return "map view, idle";
    case Scene::MapScrolling:
      return "map view, scrolling";
    case Scene::MapUnfocused:
      return "map view, unfocused";
  }
  return "";
}

std::string Verdict(bool met) { return met ? "met" : "missed"; }

void PrintRow(const std::string& name, const Figure& figure, const char* unit, const std::string& target) {
  const double viewer = Median(figure.viewer);
  const double floor = Median(figure.floor);
  const std::string ratio = floor > 0 ? Format("%.2f×", viewer / floor) : "—";
  std::cout << "| " << name << " | " << Summary(figure.viewer, unit) << " | " << Summary(figure.floor, unit) << " | "
            << ratio << " | " << target << " |\n";
}

int Run(const Options& options) {
  const ScratchStage stage;
  XDisplay display(kScreenWidth, kScreenHeight);
  ProcessBench bench(display, stage);
  const std::string programs[2] = {options.viewer, BARE_WINDOW_BINARY};
  const Scene scenes[] = {Scene::TitleIdle, Scene::MapIdle, Scene::MapScrolling, Scene::MapUnfocused};

  std::map<Scene, Figure> fps;
  std::map<Scene, Figure> cpu;
  std::map<Scene, Figure> wakeUps;
  std::map<Scene, Figure> peak;
  Figure startUp;
  for (int run = 0; run < options.runs; ++run) {
    for (Scene scene : scenes) {
      for (int p = 0; p < 2; ++p) {
        const SceneRun result = bench.RunScene(programs[p], scene, options.seconds);
        (p == 0 ? fps[scene].viewer : fps[scene].floor).push_back(result.framesPerSecond);
        (p == 0 ? cpu[scene].viewer : cpu[scene].floor).push_back(result.cpuPercent);
        (p == 0 ? wakeUps[scene].viewer : wakeUps[scene].floor).push_back(result.wakeUpsPerSecond);
        (p == 0 ? peak[scene].viewer : peak[scene].floor).push_back(result.peakMib);
        std::cerr << "process_bench: run " << run + 1 << ", " << SceneName(scene) << ", "
                  << (p == 0 ? "stageview" : "bare window") << ": " << Format("%.1f", result.framesPerSecond)
                  << " frames/s, " << Format("%.3f", result.cpuPercent) << " % CPU, "
                  << Format("%.1f", result.wakeUpsPerSecond) << " wake-ups/s, " << Format("%.1f", result.peakMib)
                  << " MiB\n";
      }
    }
  }
  // stageview skips the X input method's compose table; the second floor
  // skips it too, which leaves stageview's own start-up work in the ratio.
  Figure startUpOwnWork;
  for (int start = 0; start < options.starts; ++start) {
    startUp.viewer.push_back(bench.StartUp(programs[0]));
    startUp.floor.push_back(bench.StartUp(programs[1]));
    startUpOwnWork.floor.push_back(bench.StartUp(programs[1], {{"XCOMPOSEFILE", "/dev/null"}}));
  }
  startUpOwnWork.viewer = startUp.viewer;
  const KeyDelays keyDelays = bench.KeyToNextFrame(programs[0], options.presses);
  Figure keyDelay{keyDelays.afterIdlePause, keyDelays.whileScrolling};

  std::cout << "\n| figure | stageview median [range] | bare window (floor) median [range] | ratio | target |\n"
            << "|---|---|---|---|---|\n";
  for (Scene scene : scenes) {
    const std::string name = SceneName(scene);
    const Figure& frames = fps[scene];
    if (scene == Scene::TitleIdle || scene == Scene::MapIdle) {
      PrintRow(name + ": frames per second", frames, "", "0, nothing drawn: " + Verdict(Highest(frames.viewer) == 0));
      PrintRow(name + ": process CPU, % of a core", cpu[scene], "%",
               Format("< %.2f %%: ", kMaxCpuIdle) + Verdict(Median(cpu[scene].viewer) < kMaxCpuIdle));
      PrintRow(name + ": wake-ups per second", wakeUps[scene], "",
               Format("≤ %.0f: ", kMaxWakeUpsIdle) + Verdict(Median(wakeUps[scene].viewer) <= kMaxWakeUpsIdle));
    } else if (scene == Scene::MapUnfocused) {
      PrintRow(name + ": frames per second", frames, "", "0, nothing drawn: " + Verdict(Highest(frames.viewer) == 0));
      PrintRow(name + ": process CPU, % of a core", cpu[scene], "%",
               Format("< %.1f %%: ", kMaxCpuUnfocused) + Verdict(Median(cpu[scene].viewer) < kMaxCpuUnfocused));
      PrintRow(name + ": wake-ups per second", wakeUps[scene], "", "—");
    } else {
      // Over a whole window of seconds a frame more or less is counting, not
      // rate.
      const bool atRefresh =
          Lowest(frames.viewer) >= kRefreshRate - 0.5 && Highest(frames.viewer) <= kRefreshRate + 0.5;
      PrintRow(name + ": frames per second", frames, "",
               Format("%.0f, never more: ", kRefreshRate) + Verdict(atRefresh));
      const std::string cpuTarget =
          scene == Scene::MapScrolling
              ? Format("≤ %.1f×: ", kMaxCpuRatioScrolling) +
                    Verdict(Median(cpu[scene].viewer) <= kMaxCpuRatioScrolling * Median(cpu[scene].floor))
              : "—";
      PrintRow(name + ": process CPU, % of a core", cpu[scene], "%", cpuTarget);
      PrintRow(name + ": wake-ups per second", wakeUps[scene], "", "—");
    }
    PrintRow(name + ": peak RSS", peak[scene], "MiB",
             Format("≤ floor + %.0f MiB: ", kMaxExtraPeakMib) +
                 Verdict(Median(peak[scene].viewer) <= Median(peak[scene].floor) + kMaxExtraPeakMib));
  }
  PrintRow("exec to first presented frame", startUp, "ms",
           Format("≤ %.1f×: ", kMaxStartUpRatio) +
               Verdict(Median(startUp.viewer) <= kMaxStartUpRatio * Median(startUp.floor)));
  PrintRow("exec to first presented frame, against a bare window with no compose table", startUpOwnWork, "ms",
           "— (stageview's own start-up work)");
  PrintRow("key press to the next frame after an idle pause, against stageview while scrolling (not the bare window)",
           keyDelay, "ms",
           Format("≤ %.1f×: ", kMaxKeyDelayRatio) +
               Verdict(Median(keyDelay.viewer) <= kMaxKeyDelayRatio * Median(keyDelay.floor)));
  std::cout << "\n"
            << options.runs << " runs of " << options.seconds << " s per scene and program, " << options.starts
            << " starts per program, " << options.presses << " timed key presses each way, Xvfb " << kScreenWidth
            << " x " << kScreenHeight << " x 24.\n";
  return 0;
}

// ------------------------------------------------------- stagetool view --watch

constexpr const char* kWatchedFile = "watched.txt";
constexpr int kWatchedColumns = 40;
// The middle of the top left cell: a block in one stage, nothing (black) in
// the other, so one pixel tells which stage a frame shows.
constexpr int kProbe = 12;
constexpr auto kSaveTimeout = std::chrono::seconds(5);
constexpr auto kBetweenSaves = std::chrono::milliseconds(300);
constexpr int kFloorLoads = 20;

// The stage of blocks or of empty cells, written whole under `relative`.
std::string WriteWatchedStage(const ScratchStage& stage, const std::string& relative, bool blocks) {
  return stage.WriteMap(relative, kMapRows, kWatchedColumns, blocks ? "1" : "0");
}

// Milliseconds of one LoadMapData of the watched stage, the median of several.
double LoadMilliseconds(const std::string& path) {
  CanvasKit kit;
  std::vector<double> loads;
  for (int i = 0; i < kFloorLoads; ++i) {
    MapState map;
    const auto start = Clock::now();
    LoadMapFile(kit, map, path);
    loads.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Median(loads);
}

// A view's run: still, then changed from outside (a save, a goto) a number of times.
struct WatchRun {
  std::vector<double> latencyMs;
  double framesPerSecond = 0;
  double cpuPercent = 0;
  double wakeUpsPerSecond = 0;
};

// A view of the stage in the scratch folder (`argv`), its first frame
// shown, focused or with the focus on another window, settled.
std::unique_ptr<e2e::ChildProcess> StartStillView(XDisplay& display, const ScratchStage& stage,
                                                  std::vector<std::string> argv, bool focused) {
  display.WatchNextWindow(kWindowWidth, kWindowHeight);
  e2e::LaunchOptions options;
  options.argv = std::move(argv);
  options.workDir = stage.Path();
  options.env["DISPLAY"] = display.Name();
  auto view = std::make_unique<e2e::ChildProcess>(options);
  if (!display.RunUntil(Clock::now() + kFirstFrameTimeout, [&] { return display.Frames() > 0; })) {
    throw std::runtime_error("stagetool view presented no frame");
  }
  if (focused) {
    display.FocusWatchedWindow();
  } else {
    display.FocusOwnWindow();
  }
  display.RunUntil(Clock::now() + kSettle);
  return view;
}

// Frames, CPU and wake-ups of the view `pid` left alone for `seconds`.
WatchRun MeasureStill(XDisplay& display, pid_t pid, double seconds) {
  WatchRun run;
  const long framesBefore = display.Frames();
  const double cpuBefore = e2e::CpuSeconds(pid);
  const long switchesBefore = e2e::VoluntarySwitches(pid);
  const auto start = Clock::now();
  display.RunUntil(start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  const double elapsed = SecondsSince(start);
  run.framesPerSecond = static_cast<double>(display.Frames() - framesBefore) / elapsed;
  run.cpuPercent = 100 * (e2e::CpuSeconds(pid) - cpuBefore) / elapsed;
  run.wakeUpsPerSecond = static_cast<double>(e2e::VoluntarySwitches(pid) - switchesBefore) / elapsed;
  return run;
}

class WatchBench {
 public:
  WatchBench(XDisplay& display, const ScratchStage& stage) : display_(display), stage_(stage) {}

  // One watching window, focused or not: still for `seconds`, then saved
  // `saves` times, each save a temporary file renamed over the watched one,
  // the stage of blocks and the empty one by turns.
  WatchRun Run(bool focused, int saves, double seconds) {
    const std::string watched = WriteWatchedStage(stage_, kWatchedFile, true);
    const auto view = StartStillView(display_, stage_, {STAGETOOL_BINARY, "view", "--watch", kWatchedFile}, focused);
    WatchRun run = MeasureStill(display_, view->Pid(), seconds);
    for (int save = 0; save < saves; ++save) run.latencyMs.push_back(SaveToPicture(watched, save % 2 == 1));
    return run;
  }

 private:
  double SaveToPicture(const std::string& watched, bool blocks) {
    const std::string temporary = WriteWatchedStage(stage_, std::string(".") + kWatchedFile + ".tmp", blocks);
    Wait(kBetweenSaves);
    const long framesBefore = display_.Frames();
    const auto renamed = Clock::now();
    std::filesystem::rename(temporary, watched);
    const bool shown = display_.RunUntil(renamed + kSaveTimeout, [&] {
      return display_.Frames() > framesBefore && (display_.PixelAt(kProbe, kProbe) != 0) == blocks;
    });
    if (!shown) throw std::runtime_error("a save did not show");
    return std::chrono::duration<double, std::milli>(Clock::now() - renamed).count();
  }

  void Wait(Clock::duration duration) { display_.RunUntil(Clock::now() + duration); }

  XDisplay& display_;
  const ScratchStage& stage_;
};

void PrintWatchRow(const std::string& name, const std::vector<double>& values, const char* unit,
                   const std::string& floor, double floorValue, const std::string& target) {
  const std::string ratio = floorValue > 0 ? Format("%.2f×", Median(values) / floorValue) : "—";
  std::cout << "| " << name << " | " << Summary(values, unit) << " | " << floor << " | " << ratio << " | " << target
            << " |\n";
}

// The latency row of `run` against its floor, then its rows while still;
// the same on stderr as it comes.
void PrintViewRows(const std::string& latency, const std::string& still, const WatchRun& run, const std::string& floor,
                   double floorMs) {
  std::cerr << "process_bench: " << still << ": " << Format("%.1f", run.framesPerSecond) << " frames/s, "
            << Format("%.2f", run.cpuPercent) << " % CPU, " << Format("%.1f", run.wakeUpsPerSecond) << " wake-ups/s\n";
  PrintWatchRow(latency, run.latencyMs, "ms", floor, floorMs, "—");
  PrintWatchRow(still + ": frames per second", {run.framesPerSecond}, "", "—", 0,
                "0: " + Verdict(run.framesPerSecond == 0));
  PrintWatchRow(still + ": wake-ups per second", {run.wakeUpsPerSecond}, "", "—", 0,
                Format("≤ %.0f: ", kMaxWakeUpsIdle) + Verdict(run.wakeUpsPerSecond <= kMaxWakeUpsIdle));
  PrintWatchRow(still + ": process CPU, % of a core", {run.cpuPercent}, "%", "—", 0, "—");
}

int RunWatch(const Options& options) {
  const ScratchStage stage;
  XDisplay display(kScreenWidth, kScreenHeight);
  WatchBench bench(display, stage);
  const double floorMs = LoadMilliseconds(WriteWatchedStage(stage, "floor.txt", true)) + 1000 / kRefreshRate;
  const std::string floor = Format("LoadMapData + one frame: %.3g ms", floorMs);

  std::cout << "\n| figure | stagetool view --watch median [range] | floor | ratio | target |\n"
            << "|---|---|---|---|---|\n";
  for (const bool focused : {true, false}) {
    const WatchRun run = bench.Run(focused, options.saves, options.seconds);
    const std::string how = focused ? "focused" : "unfocused";
    PrintViewRows("save to picture, " + how, "watching, still, " + how, run, floor, floorMs);
  }
  std::cout << "\n"
            << options.saves << " saves per row (a temporary file renamed over the watched one, from the "
            << "rename to the first frame showing the new stage), " << options.seconds << " s still, Xvfb "
            << kScreenWidth << " x " << kScreenHeight << " x 24.\n";
  return 0;
}

// ------------------------------------------------- a storm of saves, watched

constexpr const char* kStormFile = "storm.txt";
// Rows of 255 bytes, 253 cells and CR LF: the widest rows the viewer reads
// with nothing left over.
constexpr int kStormColumns = 253;
// The version is written in binary into the first cells of row 0, a block
// for each 1, so that a screenshot tells which version the window shows.
constexpr int kVersionBits = 20;
constexpr int kCellPixels = 25;
constexpr auto kStormSettle = std::chrono::seconds(2);
constexpr auto kLastSaveTimeout = std::chrono::seconds(20);

enum class SaveKind { InPlace, RenamedOver, DeletedAndMadeAnew };

// Version `version` of the stormed stage: twelve rows of 253 cells, each
// closed by CR LF. A read that stops short of the end has fewer rows or a
// short last row, which check reports; only a whole version reads as
// twelve rows of 253 with no warnings.
std::string StormVersion(int version) {
  std::string bytes;
  for (int row = 0; row < kMapRows; ++row) {
    for (int column = 0; column < kStormColumns; ++column) {
      const bool bit = row == 0 && column < kVersionBits && ((version >> column) & 1) != 0;
      bytes += bit ? '1' : '0';
    }
    bytes += "\r\n";
  }
  return bytes;
}

void WriteAll(int fd, const std::string& bytes, int pieces) {
  const std::size_t piece = bytes.size() / static_cast<std::size_t>(pieces) + 1;
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + at, std::min(piece, bytes.size() - at));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) throw std::runtime_error(std::string("cannot write the stormed stage: ") + std::strerror(errno));
    at += static_cast<std::size_t>(wrote);
  }
}

// A save as an editor makes it, the bytes written in three pieces.
void SaveAs(SaveKind kind, const std::string& path, const std::string& bytes) {
  constexpr int kPieces = 3;
  const std::string temporary = path + ".tmp";
  const std::string& written = kind == SaveKind::RenamedOver ? temporary : path;
  if (kind == SaveKind::DeletedAndMadeAnew) ::unlink(path.c_str());
  const int flags = O_WRONLY | O_CLOEXEC | O_CREAT | (kind == SaveKind::DeletedAndMadeAnew ? O_EXCL : O_TRUNC);
  const int fd = ::open(written.c_str(), flags, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + written + ": " + std::strerror(errno));
  WriteAll(fd, bytes, kPieces);
  ::close(fd);
  if (kind == SaveKind::RenamedOver && ::rename(temporary.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot rename " + temporary + ": " + std::strerror(errno));
  }
}

int OpenDescriptorsOf(pid_t pid) {
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  return static_cast<int>(
      std::distance(std::filesystem::directory_iterator(fds), std::filesystem::directory_iterator()));
}

// What the view said about its loads: a report of each load, whole or
// not, a line for each load put off until a save's end, and anything else.
struct StormReport {
  long wholeLoads = 0;
  long tornLoads = 0;
  long putOff = 0;
  std::vector<std::string> others;
};

StormReport ReadStormReport(const std::string& stderrText) {
  const std::string load = std::string(kStormFile) + ": ";
  const std::string whole = load + "12 rows, " + std::to_string(kStormColumns) + " columns wide;";
  StormReport report;
  std::istringstream lines(stderrText);
  for (std::string line; std::getline(lines, line);) {
    // Each report opens with the time of day, 09:41:07.
    const std::string said = line.size() > 9 ? line.substr(9) : line;
    if (said.starts_with(whole) && said.ends_with("; no warnings")) {
      ++report.wholeLoads;
    } else if (said.starts_with(load) && said.find(" columns wide;") != std::string::npos) {
      ++report.tornLoads;
    } else if (said.ends_with("is still being written; it loads when closed")) {
      ++report.putOff;
    } else {
      report.others.push_back(line);
    }
  }
  return report;
}

class StormBench {
 public:
  StormBench(XDisplay& display, const ScratchStage& stage) : display_(display), stage_(stage) {}

  int Run(int saves, double seconds) {
    const std::string path = stage_.Path() + "/" + kStormFile;
    const std::string errors = stage_.Path() + "/view.stderr";
    SaveAs(SaveKind::InPlace, path, StormVersion(0));
    display_.WatchNextWindow(kWindowWidth, kWindowHeight);
    e2e::LaunchOptions options;
    options.argv = {STAGETOOL_BINARY, "view", "--watch", kStormFile};
    options.workDir = stage_.Path();
    options.env["DISPLAY"] = display_.Name();
    options.stderrPath = errors;
    e2e::ChildProcess view(options);
    if (!display_.RunUntil(Clock::now() + kFirstFrameTimeout, [this] { return display_.Frames() > 0; })) {
      throw std::runtime_error("stagetool view presented no frame");
    }
    display_.FocusOwnWindow();
    Wait(kSettle);

    SaveAs(SaveKind::InPlace, path, StormVersion(1));
    if (!ComesToShow(1, kLastSaveTimeout)) throw std::runtime_error("the first save did not show");
    Wait(kSettle);
    const int descriptorsAfterFirst = OpenDescriptorsOf(view.Pid());
    const long peakAfterFirstKib = e2e::PeakResidentKib(view.Pid());
    const double cpuBefore = e2e::CpuSeconds(view.Pid());

    const SaveKind kinds[] = {SaveKind::InPlace, SaveKind::RenamedOver, SaveKind::DeletedAndMadeAnew};
    const auto start = Clock::now();
    const auto spacing = std::chrono::duration<double>(seconds / (saves - 1));
    for (int version = 2; version <= saves; ++version) {
      SaveAs(kinds[version % 3], path, StormVersion(version));
      Wait(start + std::chrono::duration_cast<Clock::duration>(spacing * (version - 1)) - Clock::now());
    }
    const double stormSeconds = SecondsSince(start);
    const bool lastShown = ComesToShow(saves, kLastSaveTimeout);
    const double cpuPercent = 100 * (e2e::CpuSeconds(view.Pid()) - cpuBefore) / stormSeconds;
    Wait(kStormSettle);
    const int descriptorsAtEnd = OpenDescriptorsOf(view.Pid());
    const long peakAtEndKib = e2e::PeakResidentKib(view.Pid());
    const int shown = VersionShown();
    const StormReport report = ReadStormReport(e2e::ReadWholeFile(errors));

    std::cout << "\n| figure | after the first save | after the storm | target |\n|---|---|---|---|\n"
              << "| version shown | 1 | " << shown << " (of " << saves << ") | the last: " << Verdict(lastShown)
              << " |\n"
              << "| open descriptors | " << descriptorsAfterFirst << " | " << descriptorsAtEnd
              << " | the same: " << Verdict(descriptorsAtEnd == descriptorsAfterFirst) << " |\n"
              << "| peak RSS | " << Format("%.1f MiB", static_cast<double>(peakAfterFirstKib) / 1024) << " | "
              << Format("%.1f MiB (+%.0f KiB)", static_cast<double>(peakAtEndKib) / 1024,
                        static_cast<double>(peakAtEndKib - peakAfterFirstKib))
              << " | within 1 MiB: " << Verdict(peakAtEndKib - peakAfterFirstKib <= 1024) << " |\n"
              << "\n| the storm | figure |\n|---|---|\n"
              << "| saves (in place, renamed over, deleted and made anew by turns) | " << saves - 1 << " in "
              << Format("%.1f s", stormSeconds) << " |\n"
              << "| loads of a whole version (12 rows of 253 cells, no warnings) | " << report.wholeLoads << " |\n"
              << "| loads of a torn version (fewer rows, or warnings) | " << report.tornLoads << " |\n"
              << "| loads put off until a save's end (the file open for writing) | " << report.putOff << " |\n"
              << "| other lines on stderr | " << report.others.size()
              << (report.others.empty() ? "" : ", the first: " + report.others.front()) << " |\n"
              << "| process CPU during the storm, % of a core | " << Format("%.1f", cpuPercent) << " |\n";
    std::cout << "\nOne run, unfocused, Xvfb " << kScreenWidth << " x " << kScreenHeight << " x 24.\n";
    return 0;
  }

 private:
  // The version the window shows, read from the blocks of row 0.
  int VersionShown() {
    int version = 0;
    for (int bit = 0; bit < kVersionBits; ++bit) {
      if (display_.PixelAt(bit * kCellPixels + kCellPixels / 2, kCellPixels / 2) != 0) version |= 1 << bit;
    }
    return version;
  }

  bool ComesToShow(int version, Clock::duration timeout) {
    return display_.RunUntil(Clock::now() + timeout, [&] { return VersionShown() == version; });
  }

  void Wait(Clock::duration duration) { display_.RunUntil(Clock::now() + duration); }

  XDisplay& display_;
  const ScratchStage& stage_;
};

int RunStorm(const Options& options) {
  const ScratchStage stage;
  XDisplay display(kScreenWidth, kScreenHeight);
  StormBench bench(display, stage);
  return bench.Run(options.storm, options.seconds);
}

// ------------------------------------------------------- stagetool view --goto

constexpr const char* kGotoFile = "goto.txt";
constexpr int kGotoColumns = 255;
// Row 0 holds blocks in its left half and nothing in its right: a goto to
// one end or the other shows blocks or black in the top left cell.
constexpr int kGotoBlockColumns = 128;
constexpr const char* kGotoLeft = "1:20";    // scroll column 3: blocks at the left edge
constexpr const char* kGotoRight = "1:240";  // scroll column 223: nothing there
// Longer than the mark: each goto comes to a view that sleeps.
constexpr auto kBetweenGotos = std::chrono::milliseconds(1300);
constexpr auto kGotoTimeout = std::chrono::seconds(5);
constexpr int kFloorStarts = 20;

void WriteGotoStage(const ScratchStage& stage) {
  std::string row = std::string(kGotoBlockColumns, '1') + std::string(kGotoColumns - kGotoBlockColumns, '0');
  std::string bytes;
  for (int r = 0; r < kMapRows; ++r) bytes += row + "\r\n";
  std::ofstream(stage.Path() + "/" + kGotoFile, std::ios::binary) << bytes;
}

// Milliseconds from the start of `argv` to its end, waited for in the kernel.
double RunToExitMs(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return ms;
}

double VersionStartMs() {
  std::vector<double> starts;
  starts.reserve(kFloorStarts);
  for (int i = 0; i < kFloorStarts; ++i) starts.push_back(RunToExitMs({STAGETOOL_BINARY, "--version"}));
  return Median(starts);
}

class GotoBench {
 public:
  GotoBench(XDisplay& display, const ScratchStage& stage) : display_(display), stage_(stage) {}

  // One view, focused or not: still for `seconds` with its socket open,
  // then `gotos` gotos from other processes, to the two ends by turns.
  WatchRun Run(bool focused, int gotos, double seconds) {
    WriteGotoStage(stage_);
    const auto view = StartStillView(display_, stage_, {STAGETOOL_BINARY, "view", kGotoFile}, focused);
    WatchRun run = MeasureStill(display_, view->Pid(), seconds);
    for (int i = 0; i < gotos; ++i) run.latencyMs.push_back(GotoToPicture(i % 2 == 0 ? kGotoRight : kGotoLeft));
    return run;
  }

 private:
  double GotoToPicture(const char* place) {
    const bool blocks = place == std::string(kGotoLeft);
    Wait(kBetweenGotos);
    const long framesBefore = display_.Frames();
    e2e::LaunchOptions options;
    options.argv = {STAGETOOL_BINARY, "view", "--goto", place, kGotoFile};
    options.workDir = stage_.Path();
    options.env["DISPLAY"] = display_.Name();
    e2e::ChildProcess command(options);
    const bool shown = display_.RunUntil(command.Started() + kGotoTimeout, [&] {
      return display_.Frames() > framesBefore && (display_.PixelAt(kProbe, kProbe) != 0) == blocks;
    });
    if (!shown) throw std::runtime_error("a goto did not show");
    if (command.WaitForExit(kToolTimeout) != 0) throw std::runtime_error("stagetool view --goto failed");
    return std::chrono::duration<double, std::milli>(display_.LastFrame() - command.Started()).count();
  }

  void Wait(Clock::duration duration) { display_.RunUntil(Clock::now() + duration); }

  XDisplay& display_;
  const ScratchStage& stage_;
};

int RunGoto(const Options& options) {
  const ScratchStage stage;
  XDisplay display(kScreenWidth, kScreenHeight);
  GotoBench bench(display, stage);
  const double floorMs = VersionStartMs() + 1000 / kRefreshRate;
  const std::string floor = Format("stagetool --version + one frame: %.3g ms", floorMs);

  std::cout << "\n| figure | stagetool view median [range] | floor | ratio | target |\n"
            << "|---|---|---|---|---|\n";
  for (const bool focused : {true, false}) {
    const WatchRun run = bench.Run(focused, options.gotos, options.seconds);
    const std::string how = focused ? "focused" : "unfocused";
    PrintViewRows("goto to picture, " + how, "socket open, still, " + how, run, floor, floorMs);
  }
  std::cout << "\n"
            << options.gotos << " gotos per row (from the start of `stagetool view --goto` to the first frame of "
            << "the running view showing the place), " << options.seconds << " s still, Xvfb " << kScreenWidth << " x "
            << kScreenHeight << " x 24.\n";
  return 0;
}

// ------------------------------------------- an editor's text in a running view

// A keystroke's pause: the view sleeps again before each text comes.
constexpr auto kBetweenTexts = std::chrono::milliseconds(300);

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class EditorTextBench {
 public:
  EditorTextBench(XDisplay& display, const ScratchStage& stage) : display_(display), stage_(stage) {}

  // One view, focused or not, of the goto stage: an editor's text with the
  // first cell emptied, still for `seconds`, then `texts` texts with that
  // cell typed over as a block and as nothing by turns.
  WatchRun Run(bool focused, int texts, double seconds) {
    WriteGotoStage(stage_);
    const std::string path = stage_.Path() + "/" + kGotoFile;
    const std::string file = FileBytes(path);
    std::string error;
    sv::EditorBackChannel editor;
    if (!editor.Start(error)) throw std::runtime_error(error);
    const auto view = StartStillView(display_, stage_, {STAGETOOL_BINARY, "view", kGotoFile}, focused);
    TextToPicture(path, Typed(file, false), false, editor);
    WatchRun run = MeasureStill(display_, view->Pid(), seconds);
    for (int i = 0; i < texts; ++i) {
      const bool blocks = i % 2 == 0;
      run.latencyMs.push_back(TextToPicture(path, Typed(file, blocks), blocks, editor));
    }
    return run;
  }

 private:
  // The file with its first byte a block or nothing.
  static std::string Typed(std::string bytes, bool block) {
    bytes[0] = block ? '1' : '0';
    return bytes;
  }

  // Sent from a thread of its own, as a server's: the frames are watched
  // here meanwhile.
  double TextToPicture(const std::string& path, const std::string& text, bool blocks, sv::EditorBackChannel& editor) {
    Wait(kBetweenTexts);
    const long framesBefore = display_.Frames();
    const auto sent = Clock::now();
    int shownIn = 0;
    std::thread server([&] {
      std::string error;
      shownIn = sv::ShowEditorText(path, text, editor, error);
    });
    const bool shown = display_.RunUntil(sent + kGotoTimeout, [&] {
      return display_.Frames() > framesBefore && (display_.PixelAt(kProbe, kProbe) != 0) == blocks;
    });
    server.join();
    if (!shown || shownIn != 1) throw std::runtime_error("an editor's text did not show");
    return std::chrono::duration<double, std::milli>(display_.LastFrame() - sent).count();
  }

  void Wait(Clock::duration duration) { display_.RunUntil(Clock::now() + duration); }

  XDisplay& display_;
  const ScratchStage& stage_;
};

int RunEditorText(const Options& options) {
  const ScratchStage stage;
  XDisplay display(kScreenWidth, kScreenHeight);
  GotoBench gotos(display, stage);
  EditorTextBench texts(display, stage);

  std::cout << "\n| figure | stagetool view median [range] | floor | ratio | target |\n"
            << "|---|---|---|---|---|\n";
  for (const bool focused : {true, false}) {
    const std::vector<double> gotoMs = gotos.Run(focused, options.texts, 1).latencyMs;
    const WatchRun run = texts.Run(focused, options.texts, options.seconds);
    const std::string how = focused ? "focused" : "unfocused";
    const std::string floor = Format("goto to picture in the same run: %.3g ms", Median(gotoMs));
    PrintViewRows("editor's text to picture, " + how, "showing an editor's text, still, " + how, run, floor,
                  Median(gotoMs));
  }
  std::cout << "\n"
            << options.texts << " texts per row (from a language server's ShowEditorText, one byte typed over, to "
            << "the first frame of the running view showing it) beside as many gotos (from the start of `stagetool "
            << "view --goto`, a process, to its frame), " << options.seconds << " s still, Xvfb " << kScreenWidth
            << " x " << kScreenHeight << " x 24.\n";
  return 0;
}

// ------------------------------------------ a busy folder, a flooded socket

constexpr const char* kBusyFile = "busy.txt";
constexpr auto kNoisePause = std::chrono::milliseconds(1);
constexpr auto kFloodLimit = std::chrono::seconds(120);
constexpr auto kFloodHeld = std::chrono::seconds(2);
// A goto that starts a view of its own waits up to 20 s for its window.
constexpr auto kGotoUnderFlood = std::chrono::seconds(30);

struct BusyRun {
  WatchRun noise;
  double floodSeconds = 0;  // until every connection was taken
  int connected = 0;
  double floodFramesPerSecond = 0;
  long stderrLines = 0;
  std::string gotoOutcome;
};

// A connection that says nothing; -1 while the backlog is full.
int ConnectSilently(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// The view sockets in the runtime folder.
int ViewSocketsIn(const std::string& dir) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    count += entry.path().filename().string().starts_with("stagetool-view-") ? 1 : 0;
  }
  return count;
}

class BusyBench {
 public:
  BusyBench(XDisplay& display, const ScratchStage& stage) : display_(display), stage_(stage) {}

  BusyRun Run(const std::string& stagetool, int connections, double seconds) {
    WriteWatchedStage(stage_, kBusyFile, true);
    BusyRun run;
    run.noise = Noise(stagetool, seconds);
    Flood(stagetool, connections, run);
    return run;
  }

 private:
  // A watching view, unfocused, while another file beside it is emptied
  // again and again, as a shell's `: > noise` loop does.
  WatchRun Noise(const std::string& stagetool, double seconds) {
    const auto view = StartStillView(display_, stage_, {stagetool, "view", "--watch", kBusyFile}, false);
    std::atomic<bool> stop = false;
    const std::string noise = stage_.Path() + "/noise";
    std::thread writer([&] {
      while (!stop) {
        const int fd = ::open(noise.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
        std::this_thread::sleep_for(kNoisePause);
      }
    });
    WatchRun run = MeasureStill(display_, view->Pid(), seconds);
    stop = true;
    writer.join();
    return run;
  }

  // A view, unfocused, whose socket `connections` silent connections
  // flood, and a goto sent once the flood has begun.
  void Flood(const std::string& stagetool, int connections, BusyRun& run) {
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string errors = stage_.Path() + "/flood.err";
    display_.WatchNextWindow(kWindowWidth, kWindowHeight);
    e2e::LaunchOptions options;
    options.argv = {stagetool, "view", kBusyFile};
    options.workDir = stage_.Path();
    options.env["DISPLAY"] = display_.Name();
    options.stderrPath = errors;
    e2e::ChildProcess view(options);
    const std::string socket = runtime + "/stagetool-view-" + std::to_string(view.Pid());
    if (!display_.RunUntil(Clock::now() + kFirstFrameTimeout,
                           [&] { return display_.Frames() > 0 && std::filesystem::exists(socket); })) {
      throw std::runtime_error("stagetool view presented no frame or opened no socket");
    }
    display_.FocusWatchedWindow();
    display_.RunUntil(Clock::now() + kSettle);

    // The flood alone: how long until all are taken, and frames meanwhile.
    const long framesBefore = display_.Frames();
    const auto start = Clock::now();
    std::vector<int> flood = OpenSilently(socket, connections, [] { return false; });
    run.floodSeconds = SecondsSince(start);
    run.connected = static_cast<int>(flood.size());
    run.floodFramesPerSecond = static_cast<double>(display_.Frames() - framesBefore) / run.floodSeconds;
    display_.RunUntil(Clock::now() + kFloodHeld);
    for (const int fd : flood) ::close(fd);

    // Another flood, and a goto once it has begun: the flood stops when
    // the goto ends.
    std::atomic<bool> ended = false;
    std::vector<int> second;
    std::thread flooder([&] { second = OpenSilently(socket, connections, [&] { return ended.load(); }); });
    display_.RunUntil(Clock::now() + std::chrono::milliseconds(100));
    e2e::LaunchOptions gotoOptions = options;
    gotoOptions.argv = {stagetool, "view", "--goto", "1:1", kBusyFile};
    gotoOptions.stderrPath = stage_.Path() + "/goto.err";
    e2e::ChildProcess command(gotoOptions);
    std::optional<int> status;
    display_.RunUntil(Clock::now() + kGotoUnderFlood, [&] { return (status = command.WaitForExit({})).has_value(); });
    ended = true;
    flooder.join();
    for (const int fd : second) ::close(fd);
    const int views = ViewSocketsIn(runtime);
    run.gotoOutcome = "status " + (status ? std::to_string(*status) : std::string("none")) + ", " +
                      std::to_string(views) + (views == 1 ? " view" : " views");
    view.Stop();
    const std::string text = e2e::ReadWholeFile(errors);
    run.stderrLines = std::count(text.begin(), text.end(), '\n');
    // A second view that the goto started runs on by itself.
    for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("stagetool-view-")) ::kill(std::stoi(name.substr(15)), SIGTERM);
    }
  }

  // `connections` silent connections to `socket`, opened as fast as its
  // backlog lets, until all are open, `stop` says so, or kFloodLimit.
  static std::vector<int> OpenSilently(const std::string& socket, int connections, const std::function<bool()>& stop) {
    std::vector<int> opened;
    const auto start = Clock::now();
    while (static_cast<int>(opened.size()) < connections && !stop() && Clock::now() < start + kFloodLimit) {
      const int fd = ConnectSilently(socket);
      if (fd >= 0) {
        opened.push_back(fd);
      } else {
        std::this_thread::sleep_for(kNoisePause);
      }
    }
    return opened;
  }

  XDisplay& display_;
  const ScratchStage& stage_;
};

void PrintBusyRow(const std::string& figure, const std::string& before, const std::string& after) {
  std::cout << "| " << figure << " | " << before << " | " << after << " |\n";
}

int RunBusy(const Options& options) {
  const ScratchStage stage;
  XDisplay display(kScreenWidth, kScreenHeight);
  BusyBench bench(display, stage);
  const bool compare = !options.before.empty();
  const BusyRun before = compare ? bench.Run(options.before, options.busy, options.seconds) : BusyRun{};
  const BusyRun after = bench.Run(STAGETOOL_BINARY, options.busy, options.seconds);
  const auto row = [&](const std::string& figure, const std::function<std::string(const BusyRun&)>& show) {
    PrintBusyRow(figure, compare ? show(before) : "—", show(after));
  };
  std::cout << "\n| figure | before (" << (compare ? options.before : "none") << ") | this build |\n"
            << "|---|---|---|\n";
  row("watching, another file emptied in a loop: frames per second",
      [](const BusyRun& r) { return Format("%.1f", r.noise.framesPerSecond); });
  row("watching, another file emptied in a loop: process CPU, % of a core",
      [](const BusyRun& r) { return Format("%.2f", r.noise.cpuPercent); });
  row("watching, another file emptied in a loop: wake-ups per second",
      [](const BusyRun& r) { return Format("%.1f", r.noise.wakeUpsPerSecond); });
  row(std::to_string(options.busy) + " silent connections: seconds until all are taken",
      [](const BusyRun& r) { return Format("%.2f", r.floodSeconds) + " (" + std::to_string(r.connected) + " taken)"; });
  row("flooded: frames per second meanwhile", [](const BusyRun& r) { return Format("%.1f", r.floodFramesPerSecond); });
  row("flooded twice: lines on the view's stderr", [](const BusyRun& r) { return std::to_string(r.stderrLines); });
  row("flooded again: a goto meanwhile", [](const BusyRun& r) { return r.gotoOutcome; });
  std::cout << "\n"
            << options.seconds << " s of `: > noise` beside the watched file (one every millisecond or so); "
            << options.busy
            << " connections opened as fast as the backlog lets into a focused view and left silent, held "
            << std::chrono::duration_cast<std::chrono::seconds>(kFloodHeld).count()
            << " s, then another flood with a goto 100 ms into it; Xvfb " << kScreenWidth << " x " << kScreenHeight
            << " x 24.\n";
  return 0;
}

}  // namespace

}  // namespace sv::bench

int main(int argc, char** argv) {
  try {
    const sv::bench::Options options = sv::bench::ParseOptions(argc, argv);
    if (options.storm > 0) return sv::bench::RunStorm(options);
    if (options.gotos > 0) return sv::bench::RunGoto(options);
    if (options.texts > 0) return sv::bench::RunEditorText(options);
    if (options.busy > 0) return sv::bench::RunBusy(options);
    return options.saves > 0 ? sv::bench::RunWatch(options) : sv::bench::Run(options);
  } catch (const std::exception& error) {
    std::cerr << "process_bench: " << error.what() << '\n';
    return 1;
  }
}
