// What the server asks of the stage windows as the buffer changes, and the
// clicks that come back, with the windows replaced by a record of the calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/map_text.h"
#include "tests/support/test_files.h"
#include "tools/stage_lsp/language_server.h"

namespace sv {
namespace {

using nlohmann::json;
using testing::Digits;
using testing::Lines;
using testing::Repeat;

// A server whose windows are a record of the calls made of them.
struct Harness {
  // The callbacks write into this object's own vectors through `this`, so a Harness must stay
  // where it was built. Window calls become short strings in calls_, in the order they were made,
  // and the file is on disk before a test opens it.
  Harness()
      : server_(
            "test", [this](const json& m) { sent_.push_back(m); },
            {[this](const std::string& path, FilePosition place, std::ostream&) {
               calls_.push_back("goto " + path + " " + std::to_string(place.line) + ":" + std::to_string(place.column));
               return 0;
             },
             [this](const std::string& path, const std::string& bytes) {
               calls_.push_back("text " + path);
               texts_.push_back(bytes);
             },
             [this](const std::string& path) { calls_.push_back("file " + path); }}) {
    dir_.Write("mapdata.txt", disk_);
    path_ = dir_.Path() + "/mapdata.txt";
    uri_ = "file://" + path_;
  }

  // PublishChanged runs after every message, so each change takes effect by itself and is not
  // merged with the next one.
  void Message(const json& message) {
    json m = message;
    m["jsonrpc"] = "2.0";
    server_.Handle(m.dump());
    server_.PublishChanged();
  }
  // The flag is the client's claim that it can show a document, which decides how a click is
  // passed on.
  void Initialize(bool showDocument) {
    Message({{"id", 1},
             {"method", "initialize"},
             {"params", {{"capabilities", {{"window", {{"showDocument", {{"support", showDocument}}}}}}}}}});
  }
  void Open() {
    Message({{"method", "textDocument/didOpen"},
             {"params", {{"textDocument", {{"uri", uri_}, {"version", 1}, {"text", buffer_}}}}}});
  }
  // A change without a range replaces the whole text; the caller supplies rising version numbers.
  void Change(const std::string& text, int version) {
    Message({{"method", "textDocument/didChange"},
             {"params",
              {{"textDocument", {{"uri", uri_}, {"version", version}}}, {"contentChanges", {{{"text", text}}}}}}});
  }

  const std::string wide_ = Digits(40);
  // Same rows as buffer_, but with CR LF line ends; the members here are initialised in order, so
  // wide_ must come first.
  const std::string disk_ = Lines(Repeat(12, wide_));
  // As Neovim holds the file: LF lines.
  const std::string buffer_ = Lines(Repeat(12, wide_), "\n");
  testing::ScratchDir dir_;
  std::string path_;
  std::string uri_;
  std::vector<json> sent_;
  std::vector<std::string> calls_;
  // Holds the bytes of each "text" call, in step with those entries in calls_.
  std::vector<std::string> texts_;
  // Declared last, so the records its callbacks fill are built before it and destroyed after it.
  LanguageServer server_;
};

TEST(StageWindows, ShowTheSavedBytesWhileTheyDifferFromTheFile) {
  Harness h;
  h.Initialize(true);
  h.Open();
  EXPECT_TRUE(h.calls_.empty()) << "the buffer is the file";
  std::string edited = h.buffer_;
  edited[0] = 'x';
  // The edit differs from the file and gives "text"; going back to the old buffer gives "file";
  // the second edit gives "text" again, and closing with it unsaved gives "file".
  h.Change(edited, 2);
  h.Change(h.buffer_, 3);
  h.Change(edited, 4);
  h.Message({{"method", "textDocument/didClose"}, {"params", {{"textDocument", {{"uri", h.uri_}}}}}});
  const std::string& p = h.path_;
  EXPECT_EQ(h.calls_, (std::vector<std::string>{"text " + p, "file " + p, "text " + p, "file " + p}));
  std::string saved = h.disk_;
  // Index 0 is the same cell in both forms, as no line end comes before it.
  saved[0] = 'x';
  ASSERT_EQ(h.texts_.size(), 2u);
  EXPECT_EQ(h.texts_[0], saved) << "the bytes as saved, CR LF";
}

TEST(StageWindows, ShowInWindowGoesToTheCellsPlaceInTheSavedBytes) {
  Harness h;
  h.Initialize(false);
  h.Open();
  h.Message(
      {{"id", 2},
       {"method", "workspace/executeCommand"},
       {"params", {{"command", "stagetool.showInWindow"}, {"arguments", {h.uri_, {{"line", 2}, {"character", 5}}}}}}});
  EXPECT_EQ(h.calls_, std::vector<std::string>{"goto " + h.path_ + " 3:6"});
}

TEST(StageWindows, AClickOnTheTextAsksTheEditorToShowIt) {
  // The same click is tried with an editor that can show documents and with one that cannot.
  for (const bool showDocument : {true, false}) {
    SCOPED_TRACE(showDocument);
    Harness h;
    h.Initialize(showDocument);
    h.Open();
    // Drops what initialize and didOpen made the server send, so the count below is of the click
    // alone.
    h.sent_.clear();
    h.server_.ShowClick(h.path_, {3, 7});
    ASSERT_EQ(h.sent_.size(), 1u);
    if (showDocument) {
      EXPECT_EQ(h.sent_[0]["method"], "window/showDocument");
      EXPECT_EQ(h.sent_[0]["params"]["uri"], h.uri_);
      EXPECT_EQ(h.sent_[0]["params"]["selection"]["start"], (json{{"line", 2}, {"character", 6}}));
    } else {
      EXPECT_EQ(h.sent_[0]["method"], "window/showMessage");
      // Text meant for a reader keeps the numbers counted from 1.
      EXPECT_EQ(h.sent_[0]["params"]["message"], h.path_ + ":3:7");
    }
  }
}

}  // namespace
}  // namespace sv
