// A stage file as a Tiled map holds it: its lines, cut only at CR LF (a lone
// CR or LF is a byte like any other), and whether the last one ends in CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sv {

struct StageLines {
  std::vector<std::string> lines;
  bool finalCrLf = false;  // the file ends with CR LF: no line follows it
};

// An empty file has no lines; "\r\n" is one empty line with a final CR LF.
StageLines SplitStageLines(std::string_view bytes);

// The file's bytes back: the lines joined by CR LF, one more after the last
// when finalCrLf is set (no lines make an empty file, whatever the flag).
std::string JoinStageLines(const StageLines& stage);

}  // namespace sv
