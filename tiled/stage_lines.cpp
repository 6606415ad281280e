// Cutting a stage file into lines at CR LF and joining them back.
#include "tiled/stage_lines.h"

namespace sv {

namespace {

// Turns a file's bytes into lines and back, so that joining the result of a split gives the same
// bytes again.
constexpr std::string_view kCrLf = "\r\n";

}  // namespace

StageLines SplitStageLines(std::string_view bytes) {
  StageLines stage;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find(kCrLf, start);
    if (end == std::string_view::npos) {
      stage.lines.emplace_back(bytes.substr(start));
      return stage;
    }
    stage.lines.emplace_back(bytes.substr(start, end - start));
    start = end + kCrLf.size();
  }
  // Reached when the bytes end just after a CR LF, or are empty: "a\r\n" gives one line and true,
  // "" no line and false; "a" has returned above.
  stage.finalCrLf = !bytes.empty();
  return stage;
}

std::string JoinStageLines(const StageLines& stage) {
  std::string bytes;
  for (std::size_t i = 0; i < stage.lines.size(); ++i) {
    if (i > 0) bytes += kCrLf;
    bytes += stage.lines[i];
  }
  if (stage.finalCrLf && !stage.lines.empty()) bytes += kCrLf;
  return bytes;
}

}  // namespace sv
