// A client of our own that speaks the language server protocol to a
// `stagetool lsp` process over pipes, as an editor does, with a deadline on
// every wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sv::testing {

using nlohmann::json;

class LspClient {
 public:
  explicit LspClient(std::vector<std::string> argv = {STAGEVIEW_STAGETOOL, "lsp"});
  ~LspClient();  // ends a server still running, by its own id
  LspClient(const LspClient&) = delete;
  LspClient& operator=(const LspClient&) = delete;

  pid_t Pid() const { return pid_; }
  // Raw bytes to the server's input.
  void Write(const std::string& bytes) const;
  void CloseInput();
  void Send(const json& message);
  // A request; returns its id.
  int Request(const std::string& method, json params);
  void Notify(const std::string& method, json params);
  // The next message from the server, or none by the deadline.
  std::optional<json> Next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The answer to request `id`; the messages before it are kept in Seen().
  json AnswerTo(int id);
  // The next publishDiagnostics for `uri` (from Seen() first).
  json DiagnosticsFor(const std::string& uri);
  std::vector<json>& Seen() { return seen_; }
  // initialize offering `encodings`, then initialized; the answer's result.
  json Initialize(const std::vector<std::string>& encodings);
  // The exit status, or none while it runs at the deadline.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  const std::string& Errors();  // what it wrote on stderr so far (after exit: all)

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string received_;
  std::string errorText_;
  std::vector<json> seen_;
  int nextId_ = 1;
  std::optional<int> status_;
};

// "file://" and the path, with the bytes a URI may not hold escaped.
std::string FileUri(const std::string& path);

}  // namespace sv::testing
