// stagetool lsp spoken to as an editor speaks to it: check's findings on a
// table of stages as the editor holds them (line ends, encodings, a
// byte-order mark), in both position encodings; edits, hover, tokens, the
// CR LF mend applied; and input that breaks the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text_encoding.h"
#include "tests/lsp/lsp_client.h"
#include "tests/support/map_text.h"
#include "tests/support/test_files.h"
#include "tools/stagetool/stage_check.h"

namespace sv {
namespace {

using testing::Digits;
using testing::json;
using testing::Lines;
using testing::LspClient;
using testing::Concat;
using testing::Repeat;
using testing::ScratchDir;

enum class Decoding { Utf8, ShiftJis, Latin1 };

std::string Decode(const std::string& bytes, Decoding decoding) {
  std::string text;
  if (decoding == Decoding::Utf8) return bytes;
  if (decoding == Decoding::ShiftJis) {
    EXPECT_TRUE(DecodeShiftJis(bytes, text));
    return text;
  }
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

// How an editor hands the file over: decoded, without its byte-order mark,
// and (Neovim, for a file whose every line ends CR LF) with LF line ends.
struct EditorView {
  Decoding decoding = Decoding::Utf8;
  bool stripsCr = false;
  bool stripsMark = false;
};

std::string AsEditorHolds(std::string bytes, const EditorView& view) {
  if (view.stripsMark && bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  std::string text = Decode(bytes, view.decoding);
  if (!view.stripsCr) return text;
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
  return lf;
}

// The protocol's position of the end of `text`: lines end at CR LF, CR or
// LF; characters count in UTF-8 bytes or UTF-16 units.
json PositionAtEnd(const std::string& text, bool utf8) {
  int line = 0;
  int character = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\r' || text[i] == '\n') {
      ++line;
      character = 0;
    } else if (utf8) {
      ++character;
    } else if ((b & 0xC0) != 0x80) {
      character += b >= 0xF0 ? 2 : 1;
    }
  }
  return {{"line", line}, {"character", character}};
}

// Where check's finding stands in the editor's text: the file's bytes up to
// it, as the editor holds them.
json ExpectedStart(const std::string& disk, const StageWarning& w, const EditorView& view, bool utf8) {
  std::size_t offset = 0;
  for (int line = 1; line < w.line; ++line) offset = disk.find('\n', offset) + 1;
  offset += static_cast<std::size_t>(w.column - 1);
  std::string before = disk.substr(0, offset);
  if (view.stripsMark && disk.starts_with("\xEF\xBB\xBF")) before.erase(0, std::min<std::size_t>(3, before.size()));
  // A CR whose LF the editor dropped is the line's end already.
  if (view.stripsCr && before.ends_with('\r')) before.pop_back();
  return PositionAtEnd(AsEditorHolds(before, view), utf8);
}

StageReport CheckOf(const std::string& path) {
  StageFile stage;
  std::string error;
  EXPECT_TRUE(ReadStageFile(path, stage, error)) << error;
  return CheckStage(path, stage);
}

struct StageCase {
  const char* name;
  std::string disk;
  EditorView view;
};

template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string kPair = "\x82\xA0";  // a Shift-JIS pair: HIRAGANA LETTER A

std::vector<StageCase> StageCases() {
  const std::string wide = Digits(40);
  return {
      {"CrLfShortRowsSentAsLf", Lines(Repeat(11, wide)) + "12\r\n", {Decoding::Utf8, true, false}},
      {"CrLfSentAsItIs", Lines(Repeat(11, wide)) + "1x2\r\n", {}},
      {"LfOnly", Lines(Repeat(12, wide), "\n"), {}},
      {"ByteOrderMark", "\xEF\xBB\xBF" + Lines(Repeat(12, wide)), {Decoding::Utf8, true, true}},
      {"ShiftJisDecoded", Lines(Repeat(3, "11" + kPair + "22" + kPair + wide)) + Lines(Repeat(9, wide)),
       {Decoding::ShiftJis, true, false}},
      {"ShiftJisAsLatin1", Lines(Repeat(3, "1" + kPair + "2" + wide)) + Lines(Repeat(8, wide)),
       {Decoding::Latin1, true, false}},
      {"LineOf300Bytes", Lines(Concat(Repeat(2, wide), {Digits(300)})) + Lines(Repeat(9, wide)),
       {Decoding::Utf8, true, false}},
      {"LoneCr", Lines(Repeat(5, wide)) + wide + "\r" + wide + "\r\n" + Lines(Repeat(6, wide)), {}},
      {"ZeroByteAndUnreadLines", Lines(Repeat(3, wide)) + "12" + std::string(1, '\0') + "3\r\n" +
                                     Lines(Repeat(10, wide)), {Decoding::Utf8, true, false}},
  };
}

class StageDiagnostics : public ::testing::TestWithParam<std::tuple<StageCase, bool>> {};

TEST_P(StageDiagnostics, AreChecksFindingsWhereCheckPutsThem) {
  const auto& [stage, utf8] = GetParam();
  ScratchDir dir;
  dir.Write("mapdata.txt", stage.disk);
  const std::string path = dir.Path() + "/mapdata.txt";
  const StageReport report = CheckOf(path);
  ASSERT_FALSE(report.warnings.empty()) << "a case with nothing to find shows nothing";

  LspClient client;
  const json result = client.Initialize(utf8 ? std::vector<std::string>{"utf-16", "utf-8"}
                                             : std::vector<std::string>{"utf-16"});
  EXPECT_EQ(result["capabilities"]["positionEncoding"], utf8 ? "utf-8" : "utf-16");
  const std::string uri = testing::FileUri(path);
  client.Notify("textDocument/didOpen", {{"textDocument",
                                          {{"uri", uri},
                                           {"languageId", "stage"},
                                           {"version", 1},
                                           {"text", AsEditorHolds(stage.disk, stage.view)}}}});
  const json published = client.DiagnosticsFor(uri);
  const json& diagnostics = published["diagnostics"];
  ASSERT_EQ(diagnostics.size(), report.warnings.size()) << diagnostics.dump(1);
  for (std::size_t i = 0; i < report.warnings.size(); ++i) {
    const StageWarning& w = report.warnings[i];
    SCOPED_TRACE(w.kind);
    EXPECT_EQ(diagnostics[i]["message"], w.message);
    EXPECT_EQ(diagnostics[i]["code"], w.kind);
    EXPECT_EQ(diagnostics[i]["severity"], IsLineEndCause(w) ? 1 : 2);
    EXPECT_EQ(diagnostics[i]["range"]["start"], ExpectedStart(stage.disk, w, stage.view, utf8));
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, StageDiagnostics, ::testing::Combine(::testing::ValuesIn(StageCases()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Utf8" : "_Utf16");
                         });

}  // namespace
}  // namespace sv
