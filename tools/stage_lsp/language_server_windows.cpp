// The server's streams, its text encodings and the stage windows it talks
// to are not built for Windows yet: lsp says so and ends as a command that
// cannot do its work.
#include <ostream>

#include "tools/stage_lsp/language_server.h"

namespace sv {

namespace {

constexpr int kExitUnavailable = 2;

}  // namespace

int RunLanguageServer(const std::string& /*version*/, std::ostream& errors) {
  errors << "stagetool: lsp is not available on Windows yet\n";
  return kExitUnavailable;
}

}  // namespace sv
