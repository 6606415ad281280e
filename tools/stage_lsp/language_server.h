// stagetool lsp: a language server for stage files over standard input and
// output. Check's findings as diagnostics while the designer types, the
// cell under the cursor, the grid's colours, the mend for LF line ends and
// the cell shown in the stage window.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/stage_lsp/buffer_text.h"
#include "tools/stage_lsp/saved_form.h"
#include "tools/stage_lsp/stage_analysis.h"

namespace sv {

// The command that shows a cell in the stage window: arguments are the
// document's URI and a position in it.
inline constexpr const char* kShowInWindowCommand = "stagetool.showInWindow";

// The mend for LF line ends where the client's edits cannot carry a CR
// (Neovim): a command the client runs itself, setting the buffer's line
// ends to CR LF; its argument is the document's URI.
inline constexpr const char* kCrLfFileFormatCommand = "stagetool.crlfFileFormat";

// What the server asks of the stage windows: show a place of a stage file
// in its running views, or start one there (0 once shown, else `errors`
// says why); show the bytes an editor's buffer would be saved as in place
// of the file; show the file again.
struct StageWindows {
  std::function<int(const std::string& path, FilePosition place, std::ostream& errors)> goTo;
  std::function<void(const std::string& path, const std::string& bytes)> showText;
  std::function<void(const std::string& path)> showFile;
};

// The protocol's state and answers, apart from the streams: each message in,
// the messages out through `send`.
class LanguageServer {
 public:
  using Send = std::function<void(const nlohmann::json& message)>;
  LanguageServer(std::string version, Send send, StageWindows windows);
  ~LanguageServer();

  // One message's body, as it came.
  void Handle(const std::string& body);
  // Checks every document changed since its last check, on its latest text,
  // and publishes what it finds.
  void PublishChanged();
  // A click in a view on the text of the file at `path`, at LINE:COLUMN of
  // the saved bytes: the editor is asked to show it.
  void ShowClick(const std::string& path, FilePosition place);
  bool Exited() const { return exited_; }
  // 0 after shutdown and exit, 1 after an exit alone.
  int ExitStatus() const { return shutDown_ ? 0 : 1; }

 private:
  struct Document;

  void HandleRequest(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
  void HandleNotification(const std::string& method, const nlohmann::json& params);
  nlohmann::json Initialize(const nlohmann::json& params);
  void Open(const nlohmann::json& params);
  void Change(const nlohmann::json& params);
  void Saved(const nlohmann::json& params);
  void Close(const nlohmann::json& params);
  nlohmann::json Hover(const nlohmann::json& params);
  nlohmann::json SemanticTokens(const nlohmann::json& params);
  nlohmann::json CodeActions(const nlohmann::json& params);
  nlohmann::json ExecuteCommand(const nlohmann::json& params);
  Document* Find(const nlohmann::json& textDocument);
  // The document's analysis of its latest text, made now if it is stale.
  static const StageAnalysis& Analysis(Document& document);
  void Publish(Document& document);
  static void ReadForm(Document& document);
  // The views show the buffer's saved bytes while they differ from the file.
  void TellWindows(Document& document);
  void Reply(const nlohmann::json& id, nlohmann::json result);
  void ReplyError(const nlohmann::json& id, int code, const std::string& message);
  void ShowMessage(int type, const std::string& message);

  std::string version_;
  Send send_;
  StageWindows windows_;
  PositionEncoding encoding_ = PositionEncoding::Utf16;
  bool crInEditsLost_ = false;
  bool showsDocuments_ = false;  // the client takes window/showDocument
  int nextRequest_ = 1;
  bool initialized_ = false;
  bool shutDown_ = false;
  bool exited_ = false;
  std::map<std::string, std::unique_ptr<Document>> documents_;  // by URI
};

// Runs the server on the process's standard streams until exit or the end
// of input: its exit status, with one line on `errors` for a framing that
// breaks.
int RunLanguageServer(const std::string& version, std::ostream& errors);

}  // namespace sv
