/*
 * Supplies the stage texts for the parameterised tests and runs stagetool inside the test process,
 * with its two output streams caught in strings. StageFolder switches the process's working
 * directory for as long as it lives, so relative paths, both in the tests and in stagetool, lead
 * into its scratch folder.
 */
#include "tests/tiled/stage_table.h"

#include <fstream>
#include <sstream>

#include "tests/support/map_text.h"
#include "tools/stagetool/command_line.h"

namespace sv::testing {

namespace fs = std::filesystem;

std::string WidestStage() { return Lines(Repeat(12, std::string(255, '1'))); }

// Built once, on the first call; the static keeps the returned reference valid for the whole run.
const std::vector<StageCase>& StageTable() {
  static const std::vector<StageCase> table = [] {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    std::vector<std::string> everyByteLines;
    // Gives six lines of 40 bytes and one of 16. In rising order LF (10) comes before CR (13), so
    // no CR LF arises inside a line.
    for (std::size_t at = 0; at < everyByte.size(); at += 40) everyByteLines.push_back(everyByte.substr(at, 40));
    return std::vector<StageCase>{
        {"Sample", FileBytes(fs::path(STAGEVIEW_MEDIA_DIR) / "mapdata.txt"), true},
        {"Ragged", Lines({"1111", "", Digits(50), "3", "0000000000001", "22", "", "", "1", Digits(33), "2", "3"}),
         true},
        {"FewerThanTwelveLines", Lines(Repeat(5, "1212")), true},
        {"MoreThanTwelveLines", Lines(Repeat(15, Digits(40, "1203"))), true},
        {"NoFinalCrLf", "111\r\n" + Digits(40) + "\r\n333", true},
        {"EmptyLastLine", "111\r\n\r\n", true},
        // Rows run on across a lone LF: 12 lines of 40 are rows of 255.
        {"LfOnlyLines", Lines(Repeat(12, Digits(40)), "\n"), false},
        {"ShortLfOnlyLines", Lines(Repeat(3, "123"), "\n"), true},
        {"LoneCr", "11\r22\r\n33\r\n", true},
        {"Empty", "", true},
        {"JustCrLf", "\r\n", true},
        {"EveryByteValue", Lines(everyByteLines), false},
        {"Line253", Lines({std::string(253, '1'), "22"}), true},
        {"Line254", Lines({std::string(254, '1'), "22"}), false},
        {"Line255", Lines({std::string(255, '1'), "22"}), false},
        {"Line300", Lines({Digits(300), "22"}), false},
        {"ByteOrderMarkAndShiftJis",
         "\xEF\xBB\xBF"
         "1\x82\xA0\x93\xFA"
         "2\r\n3\x88\x9F"
         "1\r\n",
         true},
        // A zero byte ends its row; in the last line the row still ends
        // where the file does.
        {"ZeroByteInTheLastLine",
         "22\r\n" + std::string("12\0"
                                "3",
                                4),
         false},
        {"LeadByteBeforeCrLf", "11\x82\r\n22\r\n", false},
        {"Widest", WidestStage(), false},
    };
  }();
  return table;
}

ToolRun Stagetool(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream errors;
  const int status = RunStageTool(args, out, errors);
  return {status, out.str(), errors.str()};
}

std::string FileBytes(const fs::path& path) {
  // Binary mode keeps CR LF as it is on every platform.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

StageFolder::StageFolder() {
  dir_.CopyMedia("media");
  // Must be read before the switch below, as the destructor goes back to it.
  previous_ = fs::current_path();
  fs::current_path(dir_.Path());
}

// Runs before `dir_` is destroyed, so the process has left the folder by then.
StageFolder::~StageFolder() { fs::current_path(previous_); }

std::vector<std::pair<std::string, std::string>> StageFolder::Snapshot() const {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
    const std::string name = fs::relative(entry.path(), dir_.Path()).string();
    // Folders get a fixed text, so an empty one that appears or vanishes shows too.
    files.emplace_back(name, entry.is_regular_file() ? FileBytes(entry.path()) : "(folder)");
  }
  // The iterator's order is unspecified; sorting makes two snapshots comparable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace sv::testing
