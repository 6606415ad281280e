// A language server's text in a real stage window: an edit that is not
// saved, made through `stagetool lsp` or sent straight through the stage
// window's client library, shows in the view of the file exactly as
// `stagetool render` draws those bytes, the file's own picture comes back
// once the editor lets go, a still window showing the text sleeps, and a
// click on it reaches the editor instead of starting one.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "platform/png_image.h"
#include "platform/view_socket.h"
#include "tests/e2e/viewer_fixture.h"
#include "tests/lsp/lsp_client.h"
#include "tools/stage_window/editor_text.h"

namespace e2e {
namespace {

constexpr milliseconds kPictureTimeout{10000};
constexpr milliseconds kSocketTimeout{10000};
constexpr milliseconds kRenderTimeout{20000};
constexpr milliseconds kLeftAlone{2000};
constexpr const char* kStageFile = "stages/level.txt";
constexpr int kCell = 25;

// The main thread's context switches so far: each wake-up is one.
long ContextSwitches(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long switches = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.find("ctxt_switches:") != std::string::npos) switches += std::stol(line.substr(line.find(':') + 1));
  }
  return switches;
}

// A child process of the test, ended by its id however the test ends: a
// paused child left behind would hold the test's output open.
class ChildServer {
 public:
  explicit ChildServer(pid_t pid) : pid_(pid) {}
  ~ChildServer() { End(); }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

class LspWindowTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    std::filesystem::create_directories(WorkDir() + "/stages");
    WriteStageMap(WorkDir() + "/" + kStageFile, map);
    // This process plays the language server: it meets the views in
    // their runtime folder.
    ::setenv("XDG_RUNTIME_DIR", RuntimeDir().c_str(), 1);
    std::string error;
    ASSERT_TRUE(editor.Start(error)) << error;
  }

  std::string RuntimeDir() const { return Scratch() / "runtime"; }
  std::string StagePath() const { return WorkDir() + "/" + kStageFile; }

  RunningViewer StartView() {
    const RunningViewer view = StartStageView(kStageFile);
    const std::string socket = RuntimeDir() + "/" + sv::ViewSocketName(view.process->Pid());
    if (!PollUntil([&] { return std::filesystem::exists(socket); }, kSocketTimeout)) {
      throw std::runtime_error("the view opened no socket; stderr: " + StderrOf(*view.process));
    }
    return view;
  }

  // `stagetool render --column 0` of `bytes`: the frame a view of them
  // shows first.
  sv::RgbaImage RenderOf(const std::string& bytes, const std::string& name) {
    const std::string stage = (Scratch() / (name + ".txt")).string();
    const std::string png = (Scratch() / (name + ".png")).string();
    std::ofstream(stage, std::ios::binary) << bytes;
    ChildProcess& render = Launch({STAGETOOL_BINARY, "render", "--column", "0", "-o", png, stage});
    EXPECT_EQ(render.WaitForExit(kRenderTimeout), 0) << StderrOf(render);
    std::string error;
    std::optional<sv::RgbaImage> image = sv::ReadPngFile(png, error);
    if (!image) throw std::runtime_error(error);
    return *image;
  }

  // Whether the window comes to show exactly `picture`, alpha aside.
  bool ComesToShowPicture(WindowId window, const sv::RgbaImage& picture) {
    return PollUntil(
        [&] {
          const sv::RgbaImage shot = Screenshot(window);
          if (shot.width != picture.width || shot.height != picture.height) return false;
          for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
            if ((shot.pixels[i] & 0xFFFFFF) != (picture.pixels[i] & 0xFFFFFF)) return false;
          }
          return true;
        },
        kPictureTimeout);
  }

  // The stage with the blocks of row 0's first three cells changed: an
  // edit as a designer types it, line ends and all as the file has them.
  std::string EditedBytes() const {
    std::string bytes = ReadWholeFile(StagePath());
    bytes.replace(0, 3, "312");
    return bytes;
  }

  const StageMap map = MakeStage(7, 200);
  sv::EditorBackChannel editor;
};

TEST_F(LspWindowTest, TheUnsavedTextShowsAsRenderedAndTheFileComesBackOnceSaved) {
  const auto view = StartView();
  const std::string saved = ReadWholeFile(StagePath());
  const sv::RgbaImage filePicture = RenderOf(saved, "file");
  ASSERT_TRUE(ComesToShowPicture(view.window, filePicture)) << "the view does not show the file as rendered";
  const std::string edited = EditedBytes();
  const sv::RgbaImage editedPicture = RenderOf(edited, "edited");

  std::string error;
  EXPECT_EQ(sv::ShowEditorText(StagePath(), edited, editor, error), 1) << error;
  EXPECT_TRUE(ComesToShowPicture(view.window, editedPicture)) << "the window does not show the editor's text";
  EXPECT_EQ(ReadWholeFile(StagePath()), saved) << "the file was written";

  EXPECT_EQ(sv::ShowSavedFile(StagePath(), error), 1) << error;
  EXPECT_TRUE(ComesToShowPicture(view.window, filePicture)) << "the file's picture did not come back";
}

// The whole way, as an editor drives it: an edit that is not saved, a click
// that comes back to the editor as window/showDocument, and the close.
TEST_F(LspWindowTest, AnEditThroughTheServerShowsUntilClosedAndAClickComesBackToTheEditor) {
  const auto view = StartView();
  const std::string saved = ReadWholeFile(StagePath());
  ASSERT_TRUE(ComesToShowPicture(view.window, RenderOf(saved, "file")));
  sv::testing::LspClient server;  // in this test's runtime folder, as its views
  const sv::testing::json capabilities = {{"general", {{"positionEncodings", {"utf-16"}}}},
                                          {"window", {{"showDocument", {{"support", true}}}}}};
  server.AnswerTo(server.Request("initialize", {{"processId", ::getpid()}, {"capabilities", capabilities}}));
  server.Notify("initialized", sv::testing::json::object());
  const std::string uri = sv::testing::FileUri(StagePath());
  server.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"languageId", "stagemap"}, {"version", 1}, {"text", saved}}}});
  const sv::testing::json range = {{"start", {{"line", 0}, {"character", 0}}},
                                   {"end", {{"line", 0}, {"character", 3}}}};
  server.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                           {"contentChanges", {{{"range", range}, {"text", "312"}}}}});
  EXPECT_TRUE(ComesToShowPicture(view.window, RenderOf(EditedBytes(), "edited")))
      << "the window does not show the edit; the server says: " << server.Errors();
  EXPECT_EQ(ReadWholeFile(StagePath()), saved) << "the file was written";

  // Row 2, column 3 of the text: line 3, column 4, from 0 as the protocol counts.
  ChildProcess& click = Launch({"xdotool", "mousemove", "--window", std::to_string(view.window),
                                std::to_string(3 * kCell + 5), std::to_string(2 * kCell + 5), "click", "1"});
  ASSERT_EQ(click.WaitForExit(kRenderTimeout), 0);
  std::optional<sv::testing::json> shown;
  while (!shown) {
    std::optional<sv::testing::json> message = server.Next(kPictureTimeout);
    if (!message) break;
    if (message->value("method", "") == "window/showDocument") shown = message;
  }
  ASSERT_TRUE(shown) << "no window/showDocument came; the server says: " << server.Errors();
  EXPECT_EQ(shown->at("params").at("uri"), uri);
  const sv::testing::json at = {{"line", 2}, {"character", 3}};
  EXPECT_EQ(shown->at("params").at("selection"), (sv::testing::json{{"start", at}, {"end", at}}));

  server.Notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
  EXPECT_TRUE(ComesToShowPicture(view.window, RenderOf(saved, "file"))) << "closing did not bring the file back";
}

TEST_F(LspWindowTest, AStillWindowShowingTheTextNeitherDrawsNorWakes) {
  const auto view = StartView();
  std::string error;
  ASSERT_EQ(sv::ShowEditorText(StagePath(), EditedBytes(), editor, error), 1) << error;
  ASSERT_TRUE(ComesToShowPicture(view.window, RenderOf(EditedBytes(), "edited")));
  WaitUntilAsleep(view.window, true);
  const long frames = FramesShown(view.window);
  const long switches = ContextSwitches(view.process->Pid());
  std::this_thread::sleep_for(kLeftAlone);
  EXPECT_EQ(FramesShown(view.window) - frames, 0) << "frames while nothing happened";
  EXPECT_EQ(ContextSwitches(view.process->Pid()) - switches, 0) << "wake-ups while nothing happened";
}

TEST_F(LspWindowTest, TheFileComesBackWhenTheEditorEnds) {
  // The editor here is a process of its own, so that it can end.
  const std::string edited = EditedBytes();
  const auto view = StartView();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t server = ::fork();
  if (server == 0) {
    sv::EditorBackChannel own;
    std::string error;
    const bool shown = own.Start(error) && sv::ShowEditorText(StagePath(), edited, own, error) == 1;
    const char said = shown ? 'y' : 'n';
    [[maybe_unused]] const ssize_t written = ::write(ready[1], &said, 1);
    ::pause();
    ::_exit(0);
  }
  ChildServer child(server);
  ::close(ready[1]);
  char said = 'n';
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(said, 'y') << "the view did not take the text";
  ASSERT_TRUE(ComesToShowPicture(view.window, RenderOf(edited, "edited")));

  child.End();
  EXPECT_TRUE(ComesToShowPicture(view.window, RenderOf(ReadWholeFile(StagePath()), "file")))
      << "the file did not come back when its editor ended";
}

TEST_F(LspWindowTest, AClickOnTheTextGoesToTheEditorInsteadOfStartingOne) {
  const auto view = StartStageView(kStageFile, {"--editor", "touch " + (Scratch() / "opened").string()});
  ASSERT_TRUE(
      PollUntil([&] { return std::filesystem::exists(RuntimeDir() + "/" + sv::ViewSocketName(view.process->Pid())); },
                kSocketTimeout));
  std::string error;
  ASSERT_EQ(sv::ShowEditorText(StagePath(), EditedBytes(), editor, error), 1) << error;
  ASSERT_TRUE(ComesToShowPicture(view.window, RenderOf(EditedBytes(), "edited")));
  // Row 2, column 3.
  ChildProcess& click = Launch({"xdotool", "mousemove", "--window", std::to_string(view.window),
                                std::to_string(3 * kCell + 5), std::to_string(2 * kCell + 5), "click", "1"});
  ASSERT_EQ(click.WaitForExit(kRenderTimeout), 0);
  std::vector<sv::EditorClickAt> clicks;
  std::vector<std::string> complaints;
  PollUntil(
      [&] {
        for (sv::EditorClickAt& at : editor.Take(complaints)) clicks.push_back(std::move(at));
        return !clicks.empty();
      },
      kPictureTimeout);
  EXPECT_EQ(clicks, (std::vector<sv::EditorClickAt>{{StagePath(), 3, 4}}));
  EXPECT_TRUE(complaints.empty());
  EXPECT_FALSE(std::filesystem::exists(Scratch() / "opened")) << "an editor was started as well";
}

}  // namespace
}  // namespace e2e
