// The stage files every export and import test goes through, and a scratch
// folder set up as a stage folder to run stagetool in.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace sv::testing {

struct StageCase {
  const char* name;
  std::string bytes;
  // The viewer's rows are the file's lines: export reports nothing, and
  // Tiled's picture of the map is the viewer's.
  bool rowsFollowLines;
};

// The sample, ragged and short and long files, odd line ends, every byte
// value, lines about the row capacity, Shift-JIS, the widest stage.
const std::vector<StageCase>& StageTable();

// Table cases print as their name in test failures.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The stage of the widest map the viewer reads: 12 lines of 255 blocks.
std::string WidestStage();

// What stagetool printed and returned.
struct ToolRun {
  int status;
  std::string out;
  std::string errors;
};

ToolRun Stagetool(const std::vector<std::string>& args);

// The whole of a file, or "" when it cannot be read.
std::string FileBytes(const std::filesystem::path& path);

// Runs in a scratch folder that holds media/ with the project's sprites,
// as the viewer's working folder would.
class StageFolder {
 public:
  StageFolder();
  ~StageFolder();
  StageFolder(const StageFolder&) = delete;
  StageFolder& operator=(const StageFolder&) = delete;

  const ScratchDir& Dir() const { return dir_; }
  std::filesystem::path Path(const std::string& relative) const {
    return std::filesystem::path(dir_.Path()) / relative;
  }
  // Every file and folder under the scratch folder, with its bytes.
  std::vector<std::pair<std::string, std::string>> Snapshot() const;

 private:
  ScratchDir dir_;
  std::filesystem::path previous_;
};

}  // namespace sv::testing
