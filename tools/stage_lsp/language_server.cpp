// One thread. Input is taken as it comes and every whole message handled at
// once; only when no more input waits are the changed documents checked, so
// that a burst of keystrokes costs one check of the latest text, and while
// nothing comes the server sleeps in poll with no timeout.
#include "tools/stage_lsp/language_server.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "platform/server_streams.h"
#include "stage/cell_text.h"
#include "tools/stage_lsp/message_framing.h"
#include "tools/stage_window/editor_text.h"
#include "tools/stage_window/goto_command.h"

namespace sv {

using nlohmann::json;

namespace {

// The protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kServerNotInitialized = -32002;

constexpr int kMessageWarning = 2;
constexpr int kMessageInfo = 3;
// Publish and the mend in CodeActions both send this source, so the diagnostic attached to the
// mend reads like the published one.
constexpr const char* kCheckSource = "stagetool check";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a file: URI, or empty for any other.
std::string PathOfUri(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return {};
  std::string path;
  for (std::size_t i = kScheme.size(); i < uri.size(); ++i) {
    // An escape needs two hex digits after the percent sign; otherwise the sign is kept as it
    // stands. "%20" gives 2 * 16 + 0 = 32, a space, and the two digits are skipped.
    if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 && HexValue(uri[i + 2]) >= 0) {
      path += static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
      i += 2;
    } else {
      path += uri[i];
    }
  }
  return path;
}

json PositionJson(TextPosition position) { return {{"line", position.line}, {"character", position.character}}; }
json RangeJson(const TextRange& range) {
  return {{"start", PositionJson(range.start)}, {"end", PositionJson(range.end)}};
}

// A missing or mistyped member throws a json exception, which Handle answers as bad params when
// the message is a request.
TextPosition PositionOf(const json& position) {
  return {position.at("line").get<int>(), position.at("character").get<int>()};
}

// Whether the client offers UTF-8 positions (3.17's positionEncodings).
bool OffersUtf8(const json& capabilities) {
  const json offered = capabilities.value("general", json::object()).value("positionEncodings", json::array());
  return offered.is_array() && std::find(offered.begin(), offered.end(), "utf-8") != offered.end();
}

}  // namespace

// What is kept for one open document. Change and Saved drop `analysis` and clear `published`
// together: the first makes the next use analyse afresh, the second makes PublishChanged send the
// new findings. Clearing one without the other would leave old findings in use or new ones unsent.
struct LanguageServer::Document {
  std::string uri;
  std::string path;  // empty when the URI names no file
  int version = 0;
  BufferText buffer;
  SavedForm form;
  std::unique_ptr<StageAnalysis> analysis;  // of the latest text, or none yet
  bool published = true;                    // the latest text's findings have gone out
  bool onDisk = false;
  StageBytes disk;         // the file as last read: its start and size
  bool showsText = false;  // views were told to show the buffer's text
};

LanguageServer::LanguageServer(std::string version, Send send, StageWindows windows)
    : version_(std::move(version)), send_(std::move(send)), windows_(std::move(windows)) {}

// Defined here, after Document, because deleting the documents the map owns needs the complete
// type.
LanguageServer::~LanguageServer() = default;

void LanguageServer::Reply(const json& id, json result) {
  send_({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void LanguageServer::ReplyError(const json& id, int code, const std::string& message) {
  send_({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void LanguageServer::ShowMessage(int type, const std::string& message) {
  send_({{"jsonrpc", "2.0"}, {"method", "window/showMessage"}, {"params", {{"type", type}, {"message", message}}}});
}

// Handles one message body from parsing to reply. Errors in a request are answered under its id;
// errors in a notification are dropped, since JSON-RPC gives a notification no reply.
void LanguageServer::Handle(const std::string& body) {
  json message;
  try {
    message = json::parse(body);
  } catch (const json::parse_error& e) {
    ReplyError(nullptr, kParseError, std::string("not JSON: ") + e.what());
    return;
  }
  // An id counts only as an integer or a string. A message with any other id, null included, is
  // refused below instead of being taken for a notification.
  const bool hasId =
      message.is_object() && message.contains("id") && (message["id"].is_number_integer() || message["id"].is_string());
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string() ||
      (message.contains("id") && !hasId)) {
    // A response to a request of ours carries no method: nothing to do.
    if (message.is_object() && hasId && (message.contains("result") || message.contains("error"))) return;
    // Without a usable id the error goes out under null, as it does for a body that could not be
    // parsed.
    ReplyError(hasId ? message["id"] : json(nullptr), kInvalidRequest, "not a JSON-RPC 2.0 request or notification");
    return;
  }
  const std::string method = message["method"];
  const json params = message.value("params", json::object());
  try {
    if (hasId)
      HandleRequest(message["id"], method, params);
    else
      HandleNotification(method, params);
  } catch (const json::exception& e) {
    // The json exceptions derive from std::exception, so this clause has to stand before the
    // general one, or bad params would be reported as an internal error.
    if (hasId) ReplyError(message["id"], kInvalidParams, std::string("bad params for ") + method + ": " + e.what());
  } catch (const std::exception& e) {
    if (hasId) ReplyError(message["id"], kInternalError, e.what());
  }
}

// The order of the tests is the session's life: initialize is looked at before the test that
// demands it, and shutdown comes after both state tests, so a second shutdown gets an error. Each
// branch returns, so a request gets one reply.
void LanguageServer::HandleRequest(const json& id, const std::string& method, const json& params) {
  if (method == "initialize") {
    if (initialized_) return ReplyError(id, kInvalidRequest, "initialize was sent already");
    initialized_ = true;
    return Reply(id, Initialize(params));
  }
  if (!initialized_) return ReplyError(id, kServerNotInitialized, method + " before initialize");
  if (shutDown_) return ReplyError(id, kInvalidRequest, method + " after shutdown");
  if (method == "shutdown") {
    shutDown_ = true;
    return Reply(id, nullptr);
  }
  if (method == "textDocument/hover") return Reply(id, Hover(params));
  if (method == "textDocument/semanticTokens/full") return Reply(id, SemanticTokens(params));
  if (method == "textDocument/codeAction") return Reply(id, CodeActions(params));
  if (method == "workspace/executeCommand") return Reply(id, ExecuteCommand(params));
  ReplyError(id, kMethodNotFound, "no method " + method);
}

void LanguageServer::HandleNotification(const std::string& method, const json& params) {
  // Taken ahead of the state test below, so exit ends the server even before initialize or after
  // shutdown.
  if (method == "exit") {
    exited_ = true;
    return;
  }
  if (!initialized_ || shutDown_) return;
  if (method == "textDocument/didOpen") return Open(params);
  if (method == "textDocument/didChange") return Change(params);
  if (method == "textDocument/didSave") return Saved(params);
  if (method == "textDocument/didClose") return Close(params);
}

json LanguageServer::Initialize(const json& params) {
  // Neovim turns every CR of an edit into a line break: its buffer takes CR
  // LF line ends only as its fileformat.
  showsDocuments_ = params.value("capabilities", json::object())
                        .value("window", json::object())
                        .value("showDocument", json::object())
                        .value("support", false);
  crInEditsLost_ = params.value("clientInfo", json::object()).value("name", "") == "Neovim";
  // Settled once for the session, because every later position from or to the client is counted in
  // this encoding. UTF-16 is what the protocol assumes when the client offers nothing else.
  encoding_ =
      OffersUtf8(params.value("capabilities", json::object())) ? PositionEncoding::Utf8 : PositionEncoding::Utf16;
  const char* encodingName = encoding_ == PositionEncoding::Utf8 ? "utf-8" : "utf-16";
  json tokenTypes = json::array();
  // A semantic token names its type by index into this legend, so the order of kCellTokenNames has
  // to be kept here.
  for (const char* name : kCellTokenNames) tokenTypes.push_back(name);
  return {{"capabilities",
           {{"positionEncoding", encodingName},
            {"textDocumentSync", {{"openClose", true}, {"change", 2}, {"save", {{"includeText", false}}}}},
            {"hoverProvider", true},
            {"semanticTokensProvider",
             {{"legend", {{"tokenTypes", tokenTypes}, {"tokenModifiers", json::array()}}}, {"full", true}}},
            {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
            {"executeCommandProvider", {{"commands", {kShowInWindowCommand}}}}}},
          // Clients before 3.17 read the encoding here.
          {"offsetEncoding", encodingName},
          {"serverInfo", {{"name", "stagetool"}, {"version", version_}}}};
}

// Null when the document is not open. The pointer belongs to documents_ and holds until Close
// erases the entry or another Open of the same URI replaces it.
LanguageServer::Document* LanguageServer::Find(const json& textDocument) {
  const auto found = documents_.find(textDocument.at("uri").get<std::string>());
  return found == documents_.end() ? nullptr : found->second.get();
}

// The form the buffer will be saved in: the file's, or the buffer's own
// where there is no file yet.
void LanguageServer::ReadForm(Document& document) {
  std::string error;
  // Cleared first, so that nothing of an earlier read remains when the document has no path.
  document.disk = {};
  // The error text goes no further: a file that cannot be read is treated as one that does not
  // exist yet.
  document.onDisk = !document.path.empty() && ReadStageBytes(document.path, document.disk, error);
  if (document.onDisk)
    document.form = FormOnDisk(document.disk.bytes, document.disk.fileSize, document.buffer.Text());
  else
    document.form = SavedForm{};
}

void LanguageServer::Open(const json& params) {
  const json& item = params.at("textDocument");
  auto document = std::make_unique<Document>();
  document->uri = item.at("uri").get<std::string>();
  document->path = PathOfUri(document->uri);
  document->version = item.value("version", 0);
  document->buffer = BufferText(item.at("text").get<std::string>());
  // Has to follow the setting of the buffer, since the form is worked out from the file's bytes
  // and the buffer's text together.
  ReadForm(*document);
  // Only marks the document; the check itself waits for PublishChanged. Without this the default
  // of true would leave a newly opened document unchecked.
  document->published = false;
  documents_[document->uri] = std::move(document);
}

void LanguageServer::Change(const json& params) {
  Document* document = Find(params.at("textDocument"));
  if (document == nullptr) return;
  document->version = params.at("textDocument").value("version", document->version);
  for (const json& change : params.at("contentChanges")) {
    const std::string text = change.at("text").get<std::string>();
    // A change without a range carries the whole new text.
    if (!change.contains("range")) {
      document->buffer = BufferText(text);
      continue;
    }
    const json& range = change["range"];
    const std::size_t from = document->buffer.OffsetAt(PositionOf(range.at("start")), encoding_);
    const std::size_t to = document->buffer.OffsetAt(PositionOf(range.at("end")), encoding_);
    document->buffer.Replace(from, to, text);
  }
  document->analysis.reset();
  document->published = false;
}

void LanguageServer::Saved(const json& params) {
  Document* document = Find(params.at("textDocument"));
  if (document == nullptr) return;
  // The text is the same, but the file is not: its form and bytes are read again, so that the next
  // check and the comparison in TellWindows use what is now on disk.
  ReadForm(*document);
  document->analysis.reset();
  document->published = false;
}

void LanguageServer::Close(const json& params) {
  const auto found = documents_.find(params.at("textDocument").at("uri").get<std::string>());
  if (found == documents_.end()) return;
  // Views that show the buffer's text go back to the file, because that text is about to be
  // dropped.
  if (found->second->showsText) windows_.showFile(found->second->path);
  // An empty list takes the document's findings off the client's display. It is sent before the
  // erase because the URI is read from the map entry.
  send_({{"jsonrpc", "2.0"},
         {"method", "textDocument/publishDiagnostics"},
         {"params", {{"uri", found->first}, {"diagnostics", json::array()}}}});
  documents_.erase(found);
}

// Builds the analysis at the first use after a change and keeps it, so hover, tokens, actions and
// findings share one run per text. The reference holds until Change, Saved or Close drops it.
const StageAnalysis& LanguageServer::Analysis(Document& document) {
  if (!document.analysis) {
    const std::string name = document.path.empty() ? document.uri : document.path;
    document.analysis = std::make_unique<StageAnalysis>(name, document.buffer, document.form);
  }
  return *document.analysis;
}

// Sends the full list even when it is empty, since each publication replaces the one before and an
// empty one clears it.
void LanguageServer::Publish(Document& document) {
  json diagnostics = json::array();
  for (const Finding& finding : Analysis(document).Findings(encoding_)) {
    diagnostics.push_back({{"range", RangeJson(finding.range)},
                           {"severity", static_cast<int>(finding.severity)},
                           {"code", finding.kind},
                           {"source", kCheckSource},
                           {"message", finding.message}});
  }
  send_({{"jsonrpc", "2.0"},
         {"method", "textDocument/publishDiagnostics"},
         {"params", {{"uri", document.uri}, {"version", document.version}, {"diagnostics", std::move(diagnostics)}}}});
  document.published = true;
}

void LanguageServer::TellWindows(Document& document) {
  // A buffer with no file yet has no view.
  if (!document.onDisk) return;
  const std::string& saved = Analysis(document).SavedBytes();
  // `disk.bytes` may be just the start of the file, so the full size is compared as well. If the
  // file has 10 bytes and the buffer would save as 12, the sizes alone tell them apart.
  const bool asOnDisk = static_cast<long long>(saved.size()) == document.disk.fileSize &&
                        std::string_view(saved).starts_with(document.disk.bytes);
  if (!asOnDisk) {
    // Sent at each check while the buffer differs from the file, so that views follow the typing;
    // the return to the file below is sent once, when they match again.
    windows_.showText(document.path, saved);
    document.showsText = true;
  } else if (document.showsText) {
    windows_.showFile(document.path);
    document.showsText = false;
  }
}

void LanguageServer::PublishChanged() {
  for (auto& [uri, document] : documents_) {
    if (document->published) continue;
    // Publish sets `published`, so a document is not visited again until its next change or save.
    // TellWindows then reuses the analysis that Publish built.
    Publish(*document);
    TellWindows(*document);
  }
}

// Takes a click in a view to the editor. The path must equal the document's own, character for
// character; a click on a stage that is not open does nothing.
void LanguageServer::ShowClick(const std::string& path, FilePosition place) {
  for (auto& [uri, document] : documents_) {
    if (document->path != path) continue;
    // The click's place counts in the saved bytes, whose form can differ from the buffer's, so it
    // is mapped to a buffer offset before it becomes a protocol position.
    const TextPosition at = document->buffer.PositionAt(Analysis(*document).BufferOffset(place), encoding_);
    if (!showsDocuments_) {
      ShowMessage(kMessageInfo, path + ":" + std::to_string(place.line) + ":" + std::to_string(place.column));
      return;
    }
    // The counter keeps the ids of our requests apart. The client's response carries no method, so
    // Handle drops it. The selection starts and ends at one point, which places the cursor without
    // selecting text.
    send_({{"jsonrpc", "2.0"},
           {"id", "stagetool-" + std::to_string(nextRequest_++)},
           {"method", "window/showDocument"},
           {"params", {{"uri", uri}, {"takeFocus", true}, {"selection", RangeJson({at, at})}}}});
    return;
  }
}

json LanguageServer::Hover(const json& params) {
  Document* document = Find(params.at("textDocument"));
  // A null result is the protocol's way to say there is nothing to show, so a document that is not
  // open is no error here.
  if (document == nullptr) return nullptr;
  const std::size_t offset = document->buffer.OffsetAt(PositionOf(params.at("position")), encoding_);
  const std::optional<std::string> text = Analysis(*document).Hover(offset);
  if (!text) return nullptr;
  return {{"contents", {{"kind", "plaintext"}, {"value", *text}}}};
}

json LanguageServer::SemanticTokens(const json& params) {
  Document* document = Find(params.at("textDocument"));
  if (document == nullptr) return nullptr;
  return {{"data", Analysis(*document).SemanticTokens(encoding_)}};
}

json LanguageServer::CodeActions(const json& params) {
  Document* document = Find(params.at("textDocument"));
  json actions = json::array();
  if (document == nullptr) return actions;
  const StageAnalysis& analysis = Analysis(*document);
  // Only the start of the range counts, both for the line of the mend and for the cell to show.
  const TextPosition start = PositionOf(params.at("range").at("start"));
  // The mend is offered on the line where check tells of the cause.
  if (const StageWarning* lf = analysis.LfLineEnd(); lf != nullptr) {
    // Takes the first finding's place as that of the LF line end, so Findings has to list that one
    // first.
    const TextRange where = analysis.Findings(encoding_).front().range;
    if (start.line == where.start.line) {
      json mend = {{"title", "Make every line end CR LF"},
                   {"kind", "quickfix"},
                   {"isPreferred", true},
                   {"diagnostics", json::array({{{"range", RangeJson(where)},
                                                 {"severity", static_cast<int>(Severity::Error)},
                                                 {"code", lf->kind},
                                                 {"source", kCheckSource},
                                                 {"message", lf->message}}})}};
      if (crInEditsLost_) {
        // This command is not among those Initialize announces, and ExecuteCommand refuses it: the
        // client itself has to carry it out.
        mend["command"] = {
            {"title", mend["title"]}, {"command", kCrLfFileFormatCommand}, {"arguments", {document->uri}}};
      } else {
        json edits = json::array();
        for (const TextEdit& edit : analysis.CrLfMend(encoding_))
          edits.push_back({{"range", RangeJson(edit.range)}, {"newText", edit.newText}});
        mend["edit"] = {{"changes", {{document->uri, std::move(edits)}}}};
      }
      actions.push_back(std::move(mend));
    }
  }
  const std::size_t offset = document->buffer.OffsetAt(start, encoding_);
  if (const std::optional<CellAt> cell = analysis.CellAtOffset(offset)) {
    const std::string title = "Show " + CellName(cell->row, cell->column) + " in the stage window";
    // ExecuteCommand reads these arguments by place, the URI at 0 and the position at 1, so the
    // two have to change together.
    actions.push_back(
        {{"title", title},
         {"command",
          {{"title", title}, {"command", kShowInWindowCommand}, {"arguments", {document->uri, PositionJson(start)}}}}});
  }
  return actions;
}

json LanguageServer::ExecuteCommand(const json& params) {
  // The exception thrown for another command is a json one, so Handle answers it with the code for
  // invalid params.
  if (params.at("command") != kShowInWindowCommand)
    throw json::other_error::create(501, "no command " + params["command"].dump(), nullptr);
  const json& arguments = params.at("arguments");
  Document* document = Find({{"uri", arguments.at(0)}});
  if (document == nullptr || document->path.empty()) {
    // Trouble in showing the cell reaches the user as a message, while the request itself succeeds
    // with null.
    ShowMessage(kMessageWarning, "Show in window: the stage is not a file open here");
    return nullptr;
  }
  // The position is looked up in the buffer as it is now, then turned into a place in the saved
  // bytes, which is what the views count in.
  const std::size_t offset = document->buffer.OffsetAt(PositionOf(arguments.at(1)), encoding_);
  std::ostringstream errors;
  if (windows_.goTo(document->path, Analysis(*document).SavedPosition(offset), errors) != 0 || !errors.str().empty())
    ShowMessage(kMessageWarning, errors.str());
  return nullptr;
}

// Runs the server until exit and returns its status, or 1 when the streams cannot be taken, the
// input ends or cannot be framed, or a write fails.
int RunLanguageServer(const std::string& version, std::ostream& errors) {
  ServerStreams streams;
  std::string error;
  if (!streams.Take(error)) {
    errors << "stagetool: " << error << '\n';
    return 1;
  }
  bool writable = true;
  const auto send = [&](const json& message) {
    // After one failed write nothing more is sent, and the loop ends at its next test. The replace
    // handler puts a replacement character for invalid UTF-8, where dump would otherwise throw.
    if (writable) writable = streams.Write(FrameMessage(message.dump(-1, ' ', false, json::error_handler_t::replace)));
  };
  EditorBackChannel backChannel;
  // A failure here costs just the clicks from views, so the server goes on.
  if (!backChannel.Start(error)) errors << "stagetool: lsp: views cannot send clicks back: " << error << '\n';
  StageWindows windows;
  windows.goTo = [](const std::string& path, FilePosition place, std::ostream& gotoErrors) {
    ViewOptions options;
    options.mapPath = path;
    options.goTo = place;
    return GoToInRunningViews(options, gotoErrors);
  };
  windows.showText = [&](const std::string& path, const std::string& bytes) {
    std::string showError;
    if (ShowEditorText(path, bytes, backChannel, showError) < 0) errors << "stagetool: lsp: " << showError << '\n';
  };
  windows.showFile = [&](const std::string& path) {
    std::string showError;
    if (ShowSavedFile(path, showError) < 0) errors << "stagetool: lsp: " << showError << '\n';
  };
  // The callbacks refer to `streams`, `writable`, `backChannel` and `errors`, so these are
  // declared before the server and outlive it.
  LanguageServer server(version, send, windows);
  MessageReader reader;
  char buffer[1 << 16];
  while (!server.Exited() && writable) {
    // Sleeps only once every message that has come is handled and checked.
    const bool more = streams.Poll(-1, false).input;
    // If three edits are waiting, they are all read and applied first, and one check follows for
    // the text they leave.
    if (!more) server.PublishChanged();
    // Waits only when no input was pending. With input pending it returns at once, so clicks are
    // still served during a long run of edits.
    const ServerStreams::Ready ready = streams.Poll(backChannel.Descriptor(), !more);
    if (ready.other) {
      std::vector<std::string> complaints;
      for (const EditorClickAt& click : backChannel.Take(complaints))
        server.ShowClick(click.path, {click.line, click.column});
      for (const std::string& complaint : complaints) errors << "stagetool: lsp: " << complaint << '\n';
    }
    if (!ready.input) continue;
    const long got = streams.Read(buffer, sizeof buffer);
    // Input that ends before an exit notification counts as a failure.
    if (got <= 0) return 1;
    reader.Feed({buffer, static_cast<std::size_t>(got)});
    // One read can bring several messages or a part of one; the reader keeps the part until the
    // next Feed. Messages behind an exit are left unhandled.
    while (!server.Exited()) {
      std::optional<std::string> body = reader.Next();
      if (!body) break;
      server.Handle(*body);
    }
    // Tested after the loop, so the whole messages ahead of the broken one have been handled by
    // then.
    if (reader.Failed()) {
      errors << "stagetool: lsp: " << reader.Error() << "; the input is read no further\n";
      return 1;
    }
  }
  return server.Exited() ? server.ExitStatus() : 1;
}

}  // namespace sv
