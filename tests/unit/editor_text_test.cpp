// A language server's side of the stage windows: the part of an editor's
// text a view is sent, the text and the saved file reaching a view of the
// file through its socket, and clicks coming back on the editor's channel.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/lock_directory.h"
#include "platform/view_socket.h"
#include "stage/stage_file.h"
#include "tests/support/test_files.h"
#include "tools/stage_window/editor_text.h"

namespace sv {
namespace {

using testing::ScratchDir;
using namespace std::chrono_literals;

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

struct PrefixCase {
  const char* name;
  std::string text;
  std::size_t size;  // of the part sent
};

const std::string kRow = std::string(200, '0') + "\r\n";
const std::string kPairs = Repeat("\x82\xA0", 5000);

const PrefixCase kPrefixCases[] = {
    {"short_text_whole", "0012\r\n12\r\n", 10},
    {"text_at_the_limit_whole", std::string(kMaxEditorTextBytes - 2, '0') + "\r\n", kMaxEditorTextBytes},
    // 40 rows of 202 bytes: the last whole line within 8192 bytes ends at 40 x 202.
    {"many_rows_cut_at_the_last_line_end_that_fits", Repeat(kRow, 60), 40 * kRow.size()},
    // Twelve rows, then a line of 9000 bytes: no line end past the rows fits.
    {"long_line_after_the_rows_cut_after_the_rows", Repeat(kRow, 12) + std::string(9000, '1') + "\r\n",
     12 * kRow.size()},
    // One line of two-byte characters and no line end: the rows the loader
    // cuts from it, 254 bytes each (a pair never split), and not a byte more.
    {"one_line_of_pairs_cut_where_the_rows_end", kPairs, 12 * 254},
};

std::string RowText(const MapState& map, int row) {
  return {map.MapData[static_cast<std::size_t>(row)].data(), static_cast<std::size_t>(RowLength(map, row))};
}

class EditorTextPrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(EditorTextPrefixTest, SendsEveryByteTheViewShowsWithinTheLimit) {
  const PrefixCase& c = GetParam();
  const std::string_view sent = EditorTextPrefix(c.text);
  EXPECT_EQ(sent.size(), c.size);
  EXPECT_LE(sent.size(), kMaxEditorTextBytes);
  EXPECT_EQ(sent, std::string_view(c.text).substr(0, sent.size()));
  MapState whole;
  MapState part;
  LoadMapBytes(c.text, whole);
  LoadMapBytes(sent, part);
  for (int row = 0; row < kMapRows; ++row) {
    EXPECT_EQ(RowText(part, row), RowText(whole, row)) << "row " << row << " is not the one the whole text gives";
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, EditorTextPrefixTest, ::testing::ValuesIn(kPrefixCases),
                         [](const auto& info) { return std::string(info.param.name); });

bool Readable(int fd, std::chrono::milliseconds timeout) {
  pollfd waiting{fd, POLLIN, 0};
  return ::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1;
}

// A view of one file, as far as its socket goes: it answers "ok" for the
// file with `device` and `inode`, "other" for any other, on a thread of its
// own while the test talks to it.
class SocketOnlyView {
 public:
  SocketOnlyView(std::uint64_t device, std::uint64_t inode) : device_(device), inode_(inode) {
    std::string error;
    const std::string dir = UserLockDirectory(error);
    started_ = !dir.empty() && listener_.Start(dir, error);
    EXPECT_TRUE(started_) << error;
    serving_ = std::thread([this] { Serve(); });
  }
  ~SocketOnlyView() {
    stop_ = true;
    serving_.join();
  }
  SocketOnlyView(const SocketOnlyView&) = delete;
  SocketOnlyView& operator=(const SocketOnlyView&) = delete;

  // What it was sent; read once the test's calls have returned.
  std::vector<ViewMessage> taken;
  std::vector<std::string> complaints;

 private:
  void Serve() {
    while (started_ && !stop_) {
      if (!Readable(listener_.Descriptor(), 20ms)) continue;
      listener_.Take(
          [&](const ViewMessage& message) {
            taken.push_back(message);
            const auto own = [&](const auto& m) { return m.device == device_ && m.inode == inode_; };
            return std::string(std::visit(own, message) ? "ok\n" : "other\n");
          },
          complaints);
    }
  }

  std::uint64_t device_;
  std::uint64_t inode_;
  bool started_ = false;
  std::atomic<bool> stop_ = false;
  ViewListener listener_;
  std::thread serving_;
};

struct stat Identity(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

TEST(EditorTextTest, ReachesTheViewsOfTheFileAndTheFileComesBack) {
  ScratchDir dir;
  dir.Write("stage.txt", "0012\r\n");
  dir.Write("other.txt", "0012\r\n");
  const std::string path = dir.Path() + "/stage.txt";
  const struct stat file = Identity(path);
  EditorBackChannel editor;
  std::string error;
  ASSERT_TRUE(editor.Start(error)) << error;
  const std::string text = Repeat(kRow, 60);

  int shown = 0;
  int shownOther = 0;
  int saved = 0;
  std::vector<ViewMessage> taken;
  {
    SocketOnlyView view(file.st_dev, file.st_ino);
    shown = ShowEditorText(path, text, editor, error);
    shownOther = ShowEditorText(dir.Path() + "/other.txt", "12\r\n", editor, error);
    saved = ShowSavedFile(path, error);
    taken = view.taken;
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(shownOther, 0) << "a view of another file showed the text";
  EXPECT_EQ(saved, 1);
  const struct stat other = Identity(dir.Path() + "/other.txt");
  const std::vector<ViewMessage> expected = {
      EditorText{file.st_dev, file.st_ino, ::getpid(), std::string(EditorTextPrefix(text))},
      EditorText{other.st_dev, other.st_ino, ::getpid(), "12\r\n"},
      SavedFile{file.st_dev, file.st_ino},
  };
  EXPECT_EQ(taken, expected);
}

TEST(EditorTextTest, AFileThatIsNotThereIsOneLine) {
  ScratchDir dir;
  EditorBackChannel editor;
  std::string error;
  EXPECT_EQ(ShowEditorText(dir.Path() + "/gone.txt", "12\r\n", editor, error), -1);
  EXPECT_NE(error.find("gone.txt"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(ShowSavedFile(dir.Path() + "/gone.txt", error), -1);
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(EditorBackChannelTest, TakesClicksOnTheFilesItShowedUnderTheirNames) {
  ScratchDir dir;
  dir.Write("stage.txt", "0012\r\n");
  const std::string path = dir.Path() + "/stage.txt";
  const struct stat file = Identity(path);
  EditorBackChannel editor;
  std::string error;
  ASSERT_TRUE(editor.Start(error)) << error;
  EXPECT_EQ(editor.Pid(), ::getpid());
  ASSERT_EQ(ShowEditorText(path, "0012\r\n", editor, error), 0) << error;
  EXPECT_FALSE(Readable(editor.Descriptor(), 100ms)) << "nothing came, yet it would wake the server";

  const std::string runtime = UserLockDirectory(error);
  const std::string channel = EditorSocketName(::getpid());
  ASSERT_TRUE(SendToSocket(runtime, channel, FormatEditorClick({file.st_dev, file.st_ino, 2, 3})));
  ASSERT_TRUE(SendToSocket(runtime, channel, FormatEditorClick({file.st_dev, file.st_ino + 1, 1, 1})));
  ASSERT_TRUE(SendToSocket(runtime, channel, FormatGotoRequest({file.st_dev, file.st_ino, 1, 1})));
  std::vector<EditorClickAt> clicks;
  std::vector<std::string> complaints;
  while (Readable(editor.Descriptor(), 300ms)) {
    for (EditorClickAt& click : editor.Take(complaints)) clicks.push_back(std::move(click));
  }
  EXPECT_EQ(clicks, (std::vector<EditorClickAt>{{path, 2, 3}}));
  ASSERT_FALSE(complaints.empty());
  std::string said;
  for (const std::string& line : complaints) said += line + "\n";
  EXPECT_NE(said.find("no click on a file this editor showed"), std::string::npos) << said;
}

TEST(EditorBackChannelTest, NotStartedItIsNoChannel) {
  EditorBackChannel editor;
  EXPECT_EQ(editor.Pid(), 0) << "views would send clicks to a channel nobody listens on";
  EXPECT_EQ(editor.Descriptor(), -1);
  std::vector<std::string> complaints;
  EXPECT_TRUE(editor.Take(complaints).empty());
}

}  // namespace
}  // namespace sv
