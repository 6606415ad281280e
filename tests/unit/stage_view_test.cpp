// stagetool view through the test backend: clicks at given ticks print the
// lines that point into the file, the wheel scrolls within the map's bounds
// at once, and the zoom maps clicks back to cells. An editor's text sent to
// the view's socket takes the file's place until the file comes back, and
// clicks on it go to the editor's channel.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/instance_lock.h"
#include "platform/view_socket.h"

#include "platform/testing/recording_kit.h"
#include "tests/support/map_text.h"
#include "tests/support/poll_until.h"
#include "tests/support/test_files.h"
#include "tools/stage_window/editor_text.h"
#include "tools/stage_window/view_session.h"

namespace sv {
namespace {

using testing::Lines;
using testing::ScratchDir;

constexpr int kCell = 25;

PointerEvent ClickOnCell(int row, int columnInView, int zoom = 1) {
  PointerEvent click;
  click.x = (columnInView * kCell + 12) * zoom;
  click.y = (row * kCell + 24) * zoom;
  return click;
}

PointerEvent Wheel(int right, int down) {
  PointerEvent wheel;
  wheel.kind = PointerEvent::Kind::Wheel;
  wheel.right = right;
  wheel.down = down;
  return wheel;
}

// A view of `bytes` (as stages/level.txt) through the test backend.
class StageViewRun {
 public:
  explicit StageViewRun(const std::string& bytes) : path_(dir_.Path() + "/stages/level.txt") {
    dir_.Write("stages/level.txt", bytes);
  }

  // Runs the script (idle ticks between its entries) to its end; the lines
  // printed on standard output.
  std::string Run(std::vector<ScriptedInput> script, ViewOptions options = {}) {
    options.mapPath = path_;
    kit.script = std::move(script);
    kit.sleeps = true;
    kit.onPresent = [&](std::int64_t tick) {
      const auto captions = kit.CallsNamed("SetCaption");
      presented.emplace_back(tick, captions.empty() ? "" : captions.back().args);
      if (const auto after = afterFrame.find(presented.size()); after != afterFrame.end()) after->second();
    };
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(RunStageViewOn(kit, options, out, errors,
                             [&](int fd, const std::function<bool()>& takeNews) { waits.emplace_back(fd, takeNews); }),
              0);
    EXPECT_EQ(errors.str(), "");
    return out.str();
  }

  // Run after the frame of that number, from 1.
  std::map<std::size_t, std::function<void()>> afterFrame;
  // The descriptors the view would have the kit's wait sleep on.
  std::vector<std::pair<int, std::function<bool()>>> waits;

  // The path the lines begin with.
  const std::string& Path() const { return path_; }
  const std::string& Dir() const { return dir_.Path(); }

  RecordingKit kit;
  // Each frame's display tick and the caption it was shown under.
  std::vector<std::pair<std::int64_t, std::string>> presented;

 private:
  ScratchDir dir_;
  std::string path_;
};

ScriptedInput Idle(std::int64_t ticks) {
  ScriptedInput input;
  input.ticks = ticks;
  return input;
}

ScriptedInput Pointer(std::vector<PointerEvent> events) {
  ScriptedInput input;
  input.pointer = std::move(events);
  return input;
}

// 40 columns: a Shift-JIS pair at columns 2 and 3, a CR that is a cell at
// column 5; row 1 is short; rows 2 to 11 are missing.
const std::string kStage =
    "12\x82\xA0"
    "0\r3" +
    std::string(33, '0') + "\r\n" + "0012\r\n";

TEST(StageViewClicks, EachClickPrintsWhereItsCellIsInTheFile) {
  StageViewRun view(kStage);
  const std::string out = view.Run(
      {Idle(10), Pointer({ClickOnCell(0, 0)}), Idle(30), Pointer({ClickOnCell(0, 3), ClickOnCell(0, 5)}), Idle(7),
       Pointer({ClickOnCell(0, 6), ClickOnCell(1, 3), ClickOnCell(1, 4)}), Pointer({ClickOnCell(2, 0)}), Idle(3)});
  const std::string& f = view.Path();
  EXPECT_EQ(out, f + ":1:1: row 0, column 0: '1'\n" +               // a block
                     f + ":1:3: row 0, column 3: '\\x82\\xA0'\n" +  // a pair's second cell: the pair
                     f + ":1:6: row 0, column 5: '\\x0D'\n" +       // a lone CR is a cell
                     f + ":1:7: row 0, column 6: '3'\n" +           // after it, still line 1
                     f + ":2:4: row 1, column 3: '2'\n" +           // the short row's last cell
                     f + ":2:5: row 1, column 4: past the end of row 1 (4 characters)\n" +  // at its CR LF
                     f + ":3:1: row 2, column 0: past the end of the file: row 2 was not read\n");
}

TEST(StageViewClicks, ClicksCountFromTheScrollColumnAndMapThroughTheZoom) {
  StageViewRun view(Lines({std::string(51, '1') + "2" + std::string(9, '1')}));  // the view reaches column 29
  ViewOptions options;
  options.scrollColumn = 20;
  options.zoom = 3;
  const std::string out = view.Run({Pointer({ClickOnCell(0, 31, 3), ClickOnCell(0, 9, 3)})}, options);
  EXPECT_EQ(view.kit.CallsNamed("SetZoom").at(0).args, "3");
  EXPECT_EQ(out, view.Path() + ":1:52: row 0, column 51: '2'\n" + view.Path() + ":1:30: row 0, column 29: '1'\n");
}

// The wheel moves the view a column a notch, within the keys' bounds, in
// the frame the notch comes in; the caption follows.
TEST(StageViewWheel, ScrollsAColumnANotchWithinTheMapAtOnce) {
  StageViewRun view(Lines({std::string(40, '1')}));  // columns 0 to 8 can start the view
  const std::string out = view.Run({Idle(100), Pointer({Wheel(0, 3)}), Idle(50), Pointer({Wheel(4, 0)}), Idle(50),
                                    Pointer({Wheel(0, 5)}), Idle(50), Pointer({Wheel(-2, 0)}), Idle(50),
                                    Pointer({Wheel(0, -20)}), Idle(50), Pointer({Wheel(0, 1), ClickOnCell(0, 0)})});
  EXPECT_EQ(out, view.Path() + ":1:2: row 0, column 1: '1'\n");
  const std::string name = view.Path() + " - columns ";
  // A frame at the very tick of each notch (the idle ticks before it are
  // slept: 101 is the first tick after the first 100), none between.
  const std::vector<std::pair<std::int64_t, std::string>> expected = {
      {1, name + "0-31 of 40"},   {101, name + "3-34 of 40"}, {152, name + "7-38 of 40"}, {203, name + "8-39 of 40"},
      {254, name + "6-37 of 40"}, {305, name + "0-31 of 40"}, {356, name + "1-32 of 40"}};
  EXPECT_EQ(view.presented, expected);
}

// Sends a view's message to this process's own view socket, as an editor's
// server would, and waits for no answer.
void SendToOwnView(const ViewMessage& message) {
  std::string error;
  const std::string dir = UserLockDirectory(error);
  ASSERT_FALSE(dir.empty()) << error;
  ASSERT_TRUE(SendToSocket(dir, ViewSocketName(::getpid()), FormatViewMessage(message)));
}

struct stat Identity(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// A view whose click also starts `touch DIR/opened-LINE-COLUMN`: a click
// that reaches an editor through its channel starts none.
class StageViewEditorTextTest : public ::testing::Test {
 protected:
  // Clicks on cells 0, 1 and 2 of row 0, in frames 1, 2 and 3.
  std::string RunThreeClicks() {
    ViewOptions options;
    options.editor = "touch '" + view.Dir() + "'/opened-%{line}-%{column}";
    return view.Run({Pointer({ClickOnCell(0, 0)}), Idle(5), Pointer({ClickOnCell(0, 1)}), Idle(5),
                     Pointer({ClickOnCell(0, 2)}), Idle(5)},
                    options);
  }

  bool Opened(const std::string& place) const { return std::filesystem::exists(view.Dir() + "/opened-" + place); }

  // The captions the frames were shown under, each change once.
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& [tick, caption] : view.presented) {
      if (captions.empty() || captions.back() != caption) captions.push_back(caption);
    }
    return captions;
  }

  StageViewRun view{"123\r\n"};
  const std::string file = view.Path() + " - columns 0-31 of 3";
  const std::string text = view.Path() + " (editor's unsaved text) - columns 0-31 of 4";
};

TEST_F(StageViewEditorTextTest, ShowsTheTextUntilTheFileComesBackAndSendsItsClicksToTheEditor) {
  EditorBackChannel editor;
  std::string error;
  ASSERT_TRUE(editor.Start(error)) << error;
  const struct stat own = Identity(view.Path());
  editor.Remember(view.Path(), own.st_dev, own.st_ino);
  view.afterFrame[1] = [&] {
    // A text for another file first: this view passes it over.
    SendToOwnView(EditorText{own.st_dev, own.st_ino + 1, ::getpid(), "999\r\n"});
    SendToOwnView(EditorText{own.st_dev, own.st_ino, ::getpid(),
                             "4\x82\xA0"
                             "5\r\n"});
  };
  view.afterFrame[2] = [&] { SendToOwnView(SavedFile{own.st_dev, own.st_ino}); };
  const std::string out = RunThreeClicks();

  const std::string& f = view.Path();
  EXPECT_EQ(out, f + ":1:1: row 0, column 0: '1'\n" +               // the file
                     f + ":1:2: row 0, column 1: '\\x82\\xA0'\n" +  // the text: a pair's first cell
                     f + ":1:3: row 0, column 2: '3'\n");           // the file again
  EXPECT_EQ(Captions(), (std::vector<std::string>{file, text, file}));
  std::vector<std::string> complaints;
  std::vector<EditorClickAt> clicks;
  e2e::PollUntil(
      [&] {
        for (EditorClickAt& click : editor.Take(complaints)) clicks.push_back(std::move(click));
        return !clicks.empty();
      },
      std::chrono::milliseconds(3000));
  EXPECT_EQ(clicks, (std::vector<EditorClickAt>{{view.Path(), 1, 2}}));
  EXPECT_TRUE(e2e::PollUntil([&] { return Opened("1-1") && Opened("1-3"); }, std::chrono::milliseconds(5000)))
      << "a click on the file started no editor";
  EXPECT_FALSE(Opened("1-2")) << "the click on the editor's text started one too";
}

TEST_F(StageViewEditorTextTest, TheFileComesBackWhenTheEditorEndsAndClicksStartAnEditorAgain) {
  const pid_t server = ::fork();
  if (server == 0) {
    ::pause();
    ::_exit(0);
  }
  const struct stat own = Identity(view.Path());
  view.afterFrame[1] = [&] { SendToOwnView(EditorText{own.st_dev, own.st_ino, server, "4567\r\n"}); };
  // The server ends; the view's wait takes the news of it before frame 3.
  view.afterFrame[2] = [&] {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    const bool woken = e2e::PollUntil(
        [&] {
          bool news = false;
          for (const auto& [fd, takeNews] : view.waits) {
            pollfd readable{fd, POLLIN, 0};
            if (takeNews && ::poll(&readable, 1, 0) == 1) news = takeNews() || news;
          }
          return news;
        },
        std::chrono::milliseconds(5000));
    EXPECT_TRUE(woken) << "the editor's end woke nothing";
  };
  const std::string out = RunThreeClicks();
  const std::string& f = view.Path();
  EXPECT_EQ(out, f + ":1:1: row 0, column 0: '1'\n" + f + ":1:2: row 0, column 1: '5'\n" + f +
                     ":1:3: row 0, column 2: '3'\n");
  EXPECT_EQ(Captions(), (std::vector<std::string>{file, text, file}));
  EXPECT_TRUE(e2e::PollUntil([&] { return Opened("1-2") && Opened("1-3"); }, std::chrono::milliseconds(5000)))
      << "with its editor gone, a click on the text started no editor of its own";
}

TEST(StageViewWheel, ANarrowMapDoesNotScroll) {
  StageViewRun view(Lines({"123"}));
  view.Run({Pointer({Wheel(3, 3)}), Idle(5)});
  EXPECT_EQ(view.presented.back().second, view.Path() + " - columns 0-31 of 3");
}

}  // namespace
}  // namespace sv
