// stagetool lsp spoken to as an editor speaks to it: check's findings on a
// table of stages as the editor holds them (line ends, encodings, a
// byte-order mark), in both position encodings; edits, hover, tokens, the
// CR LF mend applied; and input that breaks the protocol.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/text_encoding.h"
#include "tests/lsp/lsp_client.h"
#include "tests/support/child_process.h"
#include "tests/support/map_text.h"
#include "tests/support/test_files.h"
#include "tools/stagetool/stage_check.h"

namespace sv {
namespace {

using testing::Concat;
using testing::Digits;
using testing::json;
using testing::Lines;
using testing::LspClient;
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
      // 'x' after a pair: a finding whose column counts the pair.
      {"ShiftJisDecoded",
       Lines(Repeat(3, "11" + kPair + "2x" + kPair + wide)) + Lines(Repeat(9, wide)),
       {Decoding::ShiftJis, true, false}},
      {"ShiftJisAsLatin1",
       Lines(Repeat(3, "1" + kPair + "x" + wide)) + Lines(Repeat(8, wide)),
       {Decoding::Latin1, true, false}},
      {"LineOf300Bytes",
       Lines(Concat(Repeat(2, wide), {Digits(300)})) + Lines(Repeat(9, wide)),
       {Decoding::Utf8, true, false}},
      {"LoneCr", Lines(Repeat(5, wide)) + Digits(10) + "\r" + "x" + Digits(29) + "\r\n" + Lines(Repeat(6, wide)), {}},
      {"ZeroByteAndUnreadLines",
       Lines(Repeat(3, wide)) + "12" + std::string(1, '\0') + "3\r\n" + Lines(Repeat(10, wide)),
       {Decoding::Utf8, true, false}},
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
  const json result =
      client.Initialize(utf8 ? std::vector<std::string>{"utf-16", "utf-8"} : std::vector<std::string>{"utf-16"});
  EXPECT_EQ(result["capabilities"]["positionEncoding"], utf8 ? "utf-8" : "utf-16");
  const std::string uri = testing::FileUri(path);
  client.Notify(
      "textDocument/didOpen",
      {{"textDocument",
        {{"uri", uri}, {"languageId", "stage"}, {"version", 1}, {"text", AsEditorHolds(stage.disk, stage.view)}}}});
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

INSTANTIATE_TEST_SUITE_P(Stages, StageDiagnostics,
                         ::testing::Combine(::testing::ValuesIn(StageCases()), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Utf8" : "_Utf16");
                         });

// A client with one stage open, no file behind it: the buffer's own form.
class OpenStage : public ::testing::Test {
 protected:
  void Open(const std::string& text, bool utf8 = true) {
    client_.Initialize(utf8 ? std::vector<std::string>{"utf-8"} : std::vector<std::string>{"utf-16"});
    client_.Notify("textDocument/didOpen",
                   {{"textDocument", {{"uri", kUri}, {"languageId", "stage"}, {"version", 1}, {"text", text}}}});
    opened_ = client_.DiagnosticsFor(kUri);
  }
  static json At(int line, int character) { return {{"line", line}, {"character", character}}; }
  json Ask(const std::string& method, json params) {
    params["textDocument"] = {{"uri", kUri}};
    return client_.AnswerTo(client_.Request(method, std::move(params)));
  }

  static constexpr const char* kUri = "untitled:stage";
  LspClient client_;
  json opened_;
};

// Edits as the protocol applies them, in order: each range in the text as
// the edits before it left it.
TEST_F(OpenStage, SeveralIncrementalEditsInOneChangeGiveTheTextCheckSees) {
  const std::string wide = Digits(40);
  Open(Lines(Repeat(12, wide)));
  ASSERT_TRUE(opened_["diagnostics"].empty()) << opened_.dump(1);
  const auto range = [&](int l0, int c0, int l1, int c1) { return json{{"start", At(l0, c0)}, {"end", At(l1, c1)}}; };
  client_.Notify("textDocument/didChange",
                 {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                  {"contentChanges",
                   {{{"range", range(0, 0, 0, 0)}, {"text", "0\r\n"}},    // a line before the others
                    {{"range", range(4, 0, 4, 2)}, {"text", "x"}},        // "x" for the first two cells of line 5
                    {{"range", range(6, 38, 7, 0)}, {"text", "\n"}},      // line 7 ends LF
                    {{"range", range(1, 40, 1, 40)}, {"text", "9"}}}}});  // line 2 one longer
  const json changed = client_.DiagnosticsFor(kUri);
  EXPECT_EQ(changed["version"], 2);
  const std::string edited = Lines({"0", wide + "9", wide, wide, "x" + wide.substr(2), wide}) + wide.substr(0, 38) +
                             "\n" + Lines(Repeat(6, wide));
  StageBytes bytes;
  bytes.bytes = edited;
  bytes.fileSize = static_cast<long long>(edited.size());
  const StageReport report = CheckStage(kUri, MakeStageFile(bytes));
  ASSERT_EQ(changed["diagnostics"].size(), report.warnings.size()) << changed.dump(1);
  for (std::size_t i = 0; i < report.warnings.size(); ++i) {
    EXPECT_EQ(changed["diagnostics"][i]["message"], report.warnings[i].message);
    EXPECT_EQ(changed["diagnostics"][i]["range"]["start"],
              ExpectedStart(edited, report.warnings[i], EditorView{}, true));
  }
}

// Changes that come together are checked once, on the last text.
TEST_F(OpenStage, ABurstOfChangesIsCheckedOnceOnTheLatestText) {
  const std::string wide = Digits(40);
  Open(Lines(Repeat(12, wide)));
  std::string burst;
  for (int version = 2; version <= 40; ++version) {
    const std::string body = json{{"jsonrpc", "2.0"},
                                  {"method", "textDocument/didChange"},
                                  {"params",
                                   {{"textDocument", {{"uri", kUri}, {"version", version}}},
                                    {"contentChanges", {{{"text", Lines(Repeat(version % 12 + 1, wide))}}}}}}}
                                 .dump();
    burst += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  client_.Write(burst);
  const json first = client_.DiagnosticsFor(kUri);
  EXPECT_EQ(first["version"], 40);
  EXPECT_EQ(first["diagnostics"][0]["code"], "missing-rows");
  // A round trip brings whatever else was published before it.
  Ask("textDocument/hover", {{"position", At(0, 0)}});
  for (const json& m : client_.Seen())
    EXPECT_NE(m.value("method", ""), "textDocument/publishDiagnostics") << "a check of an older text: " << m.dump();
}

TEST_F(OpenStage, HoverNamesTheCellAsAClickDoesWithTheColumnsThatShowIt) {
  std::vector<std::string> rows = Repeat(12, Digits(60));
  rows[2] = Digits(50) + "\xC3\xA9" + Digits(8);  // one character, two cells
  Open(Lines(rows));
  struct Probe {
    json at;
    std::string hover;
  };
  const std::vector<Probe> probes = {
      {At(0, 0), "row 0, column 0: '1'\nin view at scroll column 0"},
      {At(1, 40), "row 1, column 40: '2'\nin view at scroll columns 9 to 28"},
      {At(2, 50), "row 2, column 50: '\\xC3'\nin view at scroll columns 19 to 28"},
      {At(2, 51), "row 2, column 50: '\\xC3'\nin view at scroll columns 19 to 28"},  // inside the character
      {At(2, 52), "row 2, column 52: '1'\nin view at scroll columns 21 to 28"},
      {At(11, 59), "row 11, column 59: '3'\nin view at scroll column 28"},
  };
  for (const Probe& probe : probes) {
    const json answer = Ask("textDocument/hover", {{"position", probe.at}});
    EXPECT_EQ(answer["result"]["contents"]["value"], probe.hover) << probe.at.dump();
  }
  EXPECT_TRUE(Ask("textDocument/hover", {{"position", At(0, 60)}})["result"].is_null()) << "a line end is no cell";
}

TEST_F(OpenStage, TokensMarkBlocksCharactersAndOtherBytesButNoEmptyCell) {
  Open(Lines({"01123x00\xC3\xA9"
              "3"}) +
           Lines(Repeat(11, Digits(10))),
       false);
  const json legend = json::array({"keyword", "function", "type", "comment"});
  const json data = Ask("textDocument/semanticTokens/full", json::object())["result"]["data"];
  // line 0: "11" block, "2", "3", "x" other; after "00" the two cells of
  // one character (one UTF-16 unit, other) and "3".
  const std::vector<unsigned> firstLine = {0, 1, 2, 0, 0, 0, 2, 1, 1, 0, 0, 1, 1, 2, 0,
                                           0, 1, 1, 3, 0, 0, 3, 1, 3, 0, 0, 1, 1, 2, 0};
  ASSERT_GE(data.size(), firstLine.size());
  EXPECT_EQ(std::vector<unsigned>(data.begin(), data.begin() + static_cast<long>(firstLine.size())), firstLine)
      << data.dump();
}

// Applies a workspace edit's inserts, from the last so that positions hold.
std::string Applied(std::string text, const json& edits) {
  std::vector<std::size_t> lineStarts = {0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') lineStarts.push_back(i + 1);
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    const json& start = (*it)["range"]["start"];
    EXPECT_EQ((*it)["range"]["start"], (*it)["range"]["end"]);
    text.insert(lineStarts[start["line"].get<std::size_t>()] + start["character"].get<std::size_t>(),
                (*it)["newText"].get<std::string>());
  }
  return text;
}

TEST_F(OpenStage, TheMendForLfLineEndsGivesTheCrLfText) {
  const std::string wide = Digits(40);
  Open(Lines(Repeat(12, wide), "\n"));
  const json lf = opened_["diagnostics"][0];
  ASSERT_EQ(lf["code"], "lf-line-end");
  const json elsewhere = Ask("textDocument/codeAction", {{"range", {{"start", At(5, 0)}, {"end", At(5, 0)}}},
                                                         {"context", {{"diagnostics", json::array()}}}});
  for (const json& action : elsewhere["result"]) EXPECT_FALSE(action.contains("edit")) << "offered off the cause";
  const json actions = Ask("textDocument/codeAction", {{"range", lf["range"]}, {"context", {{"diagnostics", {lf}}}}});
  ASSERT_FALSE(actions["result"].empty());
  const json& mend = actions["result"][0];
  EXPECT_EQ(mend["kind"], "quickfix");
  EXPECT_EQ(Applied(Lines(Repeat(12, wide), "\n"), mend["edit"]["changes"][kUri]), Lines(Repeat(12, wide)));
}

TEST_F(OpenStage, EveryCellOffersToShowItInTheWindow) {
  Open(Lines(Repeat(12, Digits(40))));
  const json actions = Ask("textDocument/codeAction", {{"range", {{"start", At(4, 7)}, {"end", At(4, 7)}}},
                                                       {"context", {{"diagnostics", json::array()}}}});
  ASSERT_EQ(actions["result"].size(), 1u);
  const json& show = actions["result"][0]["command"];
  EXPECT_EQ(show["command"], "stagetool.showInWindow");
  EXPECT_EQ(show["title"], "Show row 4, column 7 in the stage window");
  EXPECT_EQ(show["arguments"], json::array({kUri, At(4, 7)}));
}

TEST_F(OpenStage, ClosingClearsTheDiagnostics) {
  Open(Lines({"12"}));
  ASSERT_FALSE(opened_["diagnostics"].empty());
  client_.Notify("textDocument/didClose", {{"textDocument", {{"uri", kUri}}}});
  EXPECT_TRUE(client_.DiagnosticsFor(kUri)["diagnostics"].empty());
}

// The server's voluntary context switches once it sleeps: every thread
// asleep at both ends of 50 ms with no switch between them slept all that
// time. What it does after the diagnostics went out takes a while on a busy
// machine or under the sanitizers; a server that wakes on a timer is still
// caught by the second that follows.
long SwitchesOnceAsleep(pid_t pid) {
  for (int tries = 0; tries < 200; ++tries) {
    const long before = e2e::VoluntarySwitches(pid);
    const bool asleep = e2e::AllThreadsAsleep(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (asleep && e2e::AllThreadsAsleep(pid) && e2e::VoluntarySwitches(pid) == before) return before;
  }
  return e2e::VoluntarySwitches(pid);
}

// Between messages the server sleeps in poll, with no timer: not one
// wake-up in a still second. Its runtime folder is its own: the views and
// servers of the tests beside it probe the sockets of a shared one, and
// each probe is a wake-up that is not the server's doing.
TEST(StillServer, NeverWakes) {
  const ScratchDir runtime;
  LspClient client({"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime.Path(), STAGEVIEW_STAGETOOL, "lsp"});
  client.Initialize({"utf-8"});
  const char* uri = "untitled:stage";
  client.Notify(
      "textDocument/didOpen",
      {{"textDocument",
        {{"uri", uri}, {"languageId", "stage"}, {"version", 1}, {"text", Lines(Repeat(12, Digits(40)), "\n")}}}});
  client.DiagnosticsFor(uri);
  const long before = SwitchesOnceAsleep(client.Pid());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(e2e::VoluntarySwitches(client.Pid()), before);
  const json hover = client.AnswerTo(client.Request(
      "textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 0}}}}));
  EXPECT_TRUE(hover.contains("result")) << "still answering";
}

// What a client may get wrong: the protocol's error, or a clean end with
// one line on stderr, never a crash or a hang.
struct MalformedCase {
  const char* name;
  bool initialize;
  std::string input;
  int errorCode;  // 0: the server ends, with exitStatus
  int exitStatus = 1;
  std::string stderrHas{};
  bool closesInput = false;
};

std::string Framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, GetsTheProtocolsErrorOrACleanEnd) {
  const MalformedCase& c = GetParam();
  LspClient client;
  if (c.initialize) client.Initialize({"utf-16"});
  client.Write(c.input);
  if (c.closesInput) client.CloseInput();
  if (c.errorCode != 0) {
    const std::optional<json> answer = client.Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["error"]["code"], c.errorCode) << answer->dump();
    client.Write(Framed(R"({"jsonrpc":"2.0","id":99,"method":"shutdown"})"));
    const json shutdown = client.AnswerTo(99);
    EXPECT_EQ(shutdown.contains("error"), !c.initialize) << "before initialize, only exit is taken";
    client.Write(Framed(R"({"jsonrpc":"2.0","method":"exit"})"));
  }
  EXPECT_EQ(client.WaitForExit(), c.errorCode != 0 ? (c.initialize ? 0 : 1) : c.exitStatus);
  EXPECT_NE(client.Errors().find(c.stderrHas), std::string::npos) << client.Errors();
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Malformed,
    ::testing::Values(
        MalformedCase{"LengthNotANumber", true, "Content-Length: ten\r\n\r\n{}", 0, 1, "not a number"},
        MalformedCase{"NegativeLength", false, "Content-Length: -5\r\n\r\n", 0, 1, "not a number"},
        MalformedCase{"EnormousLength", true, "Content-Length: 99999999999999999999\r\n\r\n", 0, 1, "Content-Length"},
        MalformedCase{"LengthPastTheBound", true, "Content-Length: 1000000000\r\n\r\n{", 0, 1, "more than"},
        MalformedCase{"NoLength", true, "Content-Type: x\r\n\r\n{}", 0, 1, "without Content-Length"},
        MalformedCase{"HeaderWithoutEnd", true, "Content-Length: 2" + std::string(10000, ' '), 0, 1, "header of more"},
        MalformedCase{"InputEndsMidMessage", true, "Content-Length: 50\r\n\r\n{\"jsonrpc\"", 0, 1, "", true},
        MalformedCase{"ExitWithoutShutdown", true, Framed(R"({"jsonrpc":"2.0","method":"exit"})"), 0, 1},
        MalformedCase{
            "ShutdownThenExit", true,
            Framed(R"({"jsonrpc":"2.0","id":7,"method":"shutdown"})") + Framed(R"({"jsonrpc":"2.0","method":"exit"})"),
            0, 0},
        MalformedCase{"InvalidJson", true, Framed("{\"jsonrpc\": \"2.0\", \"id\": 3,"), -32700},
        MalformedCase{"NotAnObject", true, Framed("[1, 2]"), -32600},
        MalformedCase{"UnknownMethod", true, Framed(R"({"jsonrpc":"2.0","id":3,"method":"stage/dance"})"), -32601},
        MalformedCase{"RequestBeforeInitialize", false,
                      Framed(R"({"jsonrpc":"2.0","id":3,"method":"textDocument/hover","params":{}})"), -32002},
        MalformedCase{"BadParams", true,
                      Framed(R"({"jsonrpc":"2.0","id":3,"method":"textDocument/hover","params":{"textDocument":7}})"),
                      -32602}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sv
