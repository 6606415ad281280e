// stagetool view in a real window, clicked as a person clicks: each click
// prints the line that points into the file, --editor runs its command with
// the exact words (a file name with a space and a quote stays one), a
// command that cannot run or fails costs one stderr line and nothing else,
// and --zoom draws every pixel as a square and maps clicks back.
#include <sys/stat.h>

#include <fstream>

#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr milliseconds kOutputTimeout{5000};
constexpr milliseconds kExitTimeout{3000};
constexpr int kCell = 25;
// A name a shell would split and quote.
constexpr const char* kStageFile = "stages/it's a \"stage\".txt";

class ClickTest : public ViewerTest {
 protected:
  // Room for a window zoomed three times.
  std::string ScreenGeometry() const override { return "2560x1024x24"; }

  void SetUp() override {
    ViewerTest::SetUp();
    std::filesystem::create_directories(WorkDir() + "/stages");
    stage_ = MakeStage(3, 60);
    WriteStageMap(WorkDir() + "/" + kStageFile, stage_);
  }

  std::string OutPath() const { return Scratch() / "view.out"; }

  // A left click on the window's pixel (x, y), taken in.
  void ClickAt(WindowId window, int x, int y) {
    RunXdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y), "click", "1"});
    TakeIn(window);
  }

  // Waits until `path` holds `lines` lines; all it holds then.
  static std::string LinesOf(const std::string& path, int lines) {
    std::string text;
    PollUntil(
        [&] {
          text = ReadWholeFile(path);
          return std::count(text.begin(), text.end(), '\n') >= lines;
        },
        kOutputTimeout);
    return text;
  }

  // A script that writes its arguments, one to a line, after a line "--".
  std::string RecordingScript() {
    std::string path = WorkDir() + "/record args";
    std::ofstream(path) << "#!/bin/sh\n{ echo --; printf '%s\\n' \"$@\"; } >> \"$(dirname \"$0\")/args.txt\"\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }

  const StageMap& Stage() const { return stage_; }

 private:
  void RunXdotool(std::vector<std::string> args) {
    LaunchOptions options;
    args.insert(args.begin(), "xdotool");
    options.argv = args;
    options.env = {{"DISPLAY", X().DisplayName()}};
    ChildProcess xdotool(options);
    ASSERT_EQ(xdotool.WaitForExit(kOutputTimeout), 0);
  }

  StageMap stage_;
};

// Pixels of `zoomed` that are not their pixel of `plain`; all of them
// when the sizes do not agree.
long PixelsNotZoomed(const sv::RgbaImage& zoomed, const sv::RgbaImage& plain, int zoom) {
  if (zoomed.width != plain.width * zoom || zoomed.height != plain.height * zoom)
    return static_cast<long>(zoomed.pixels.size()) + 1;
  long differing = 0;
  for (int y = 0; y < zoomed.height; ++y) {
    for (int x = 0; x < zoomed.width; ++x) {
      differing += zoomed.pixels[static_cast<std::size_t>(y) * zoomed.width + x] !=
                   plain.pixels[static_cast<std::size_t>(y / zoom) * plain.width + x / zoom];
    }
  }
  return differing;
}

TEST_F(ClickTest, AClickPrintsItsLineAndTheEditorOpensThere) {
  const std::string script = RecordingScript();
  // The script's own name holds a space: quoted in CMD, one word.
  const auto view =
      StartStageView(kStageFile, {"--editor", "'" + script + "' --at=%{line}:%{column} \"%{file}\""}, OutPath());
  ASSERT_TRUE(ComesToShow(view.window, Stage(), 0));

  ClickAt(view.window, 3 * kCell + 5, 2 * kCell + 5);
  ClickAt(view.window, 31 * kCell + 20, 11 * kCell + 20);
  const std::string f = kStageFile;
  const std::string expected = f + ":3:4: row 2, column 3: '" + Stage().rows[2].substr(3, 1) + "'\n" + f +
                               ":12:32: row 11, column 31: '" + Stage().rows[11].substr(31, 1) + "'\n";
  EXPECT_EQ(LinesOf(OutPath(), 2), expected);

  const std::string file = (std::filesystem::path(WorkDir()) / kStageFile).lexically_normal().string();
  EXPECT_EQ(LinesOf(WorkDir() + "/args.txt", 6), "--\n--at=3:4\n" + file + "\n--\n--at=12:32\n" + file + "\n");
  EXPECT_EQ(StderrOf(*view.process), "");
  X().SendDeleteWindow(view.window);
  EXPECT_EQ(view.process->WaitForExit(kExitTimeout), 0);
}

TEST_F(ClickTest, AnEditorThatCannotRunOrFailsCostsOneLineAndTheWindowGoesOn) {
  const auto missing = StartStageView(kStageFile, {"--editor", "no-such-editor-here %{file}"}, OutPath());
  ASSERT_TRUE(ComesToShow(missing.window, Stage(), 0));
  ClickAt(missing.window, 5, 5);
  EXPECT_EQ(LinesOf(OutPath(), 1),
            std::string(kStageFile) + ":1:1: row 0, column 0: '" + Stage().rows[0].substr(0, 1) + "'\n");
  EXPECT_TRUE(PollUntil([&] { return !StderrOf(*missing.process).empty(); }, kOutputTimeout));
  EXPECT_EQ(StderrOf(*missing.process), "stagetool: cannot run no-such-editor-here: No such file or directory\n");
  EXPECT_TRUE(missing.process->Running());
  X().SendDeleteWindow(missing.window);
  EXPECT_EQ(missing.process->WaitForExit(kExitTimeout), 0);

  // An editor that exits with a failure is told of once it ends, while the
  // window waits for input: the reaper wakes it.
  const auto failing = StartStageView(kStageFile, {"--editor", "sh -c 'exit 3'"}, OutPath());
  ASSERT_TRUE(ComesToShow(failing.window, Stage(), 0));
  WaitUntilAsleep(failing.window);
  ClickAt(failing.window, 5, 5);
  EXPECT_TRUE(PollUntil([&] { return !StderrOf(*failing.process).empty(); }, kOutputTimeout));
  EXPECT_EQ(StderrOf(*failing.process), "stagetool: sh exited with status 3\n");
  EXPECT_TRUE(failing.process->Running());
  X().SendDeleteWindow(failing.window);
  EXPECT_EQ(failing.process->WaitForExit(kExitTimeout), 0);
}

TEST_F(ClickTest, ZoomDrawsEachPixelAsASquareAndMapsClicksBack) {
  const auto plain = StartStageView(kStageFile, {}, OutPath());
  ASSERT_TRUE(ComesToShow(plain.window, Stage(), 0));
  const sv::RgbaImage one = Screenshot(plain.window);
  X().SendDeleteWindow(plain.window);
  ASSERT_EQ(plain.process->WaitForExit(kExitTimeout), 0);

  const auto zoomed = StartStageView(kStageFile, {"--zoom", "3"}, OutPath());
  const WindowRect size = X().Geometry(zoomed.window);
  EXPECT_EQ(size.width, 3 * 800);
  EXPECT_EQ(size.height, 3 * 300);
  // The window comes to show the same picture, each pixel three times as
  // wide and high.
  long differing = -1;
  PollUntil([&] { return (differing = PixelsNotZoomed(Screenshot(zoomed.window), one, 3)) == 0; }, kOutputTimeout);
  EXPECT_EQ(differing, 0);

  ClickAt(zoomed.window, 3 * (4 * kCell + 24), 3 * (5 * kCell + 24));  // the far corner of cell (5, 4)
  EXPECT_EQ(LinesOf(OutPath(), 1),
            std::string(kStageFile) + ":6:5: row 5, column 4: '" + Stage().rows[5].substr(4, 1) + "'\n");
  X().SendDeleteWindow(zoomed.window);
  EXPECT_EQ(zoomed.process->WaitForExit(kExitTimeout), 0);
}

}  // namespace
}  // namespace e2e
