// Neovim 0.7's own language client, headless, as the real editor: what it
// holds of the server's diagnostics, after opening and after an edit made
// in it, a hover, and the CR LF mend applied and written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/map_text.h"
#include "tests/support/test_files.h"
#include "tools/stagetool/stage_check.h"

namespace sv {
namespace {

using nlohmann::json;
using testing::Digits;
using testing::Lines;
using testing::Repeat;

// Check's findings on the file as Neovim shows them: 0-based lines, byte
// columns within a line whose CR LF it holds as its line end.
json CheckAsNeovimHolds(const std::string& path) {
  StageFile stage;
  std::string error;
  EXPECT_TRUE(ReadStageFile(path, stage, error)) << error;
  json list = json::array();
  for (const StageWarning& w : CheckStage(path, stage).warnings)
    list.push_back(
        {{"line", w.line - 1}, {"col", w.column - 1}, {"message", w.message}, {"severity", IsLineEndCause(w) ? 1 : 2}});
  std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
    return a["line"] != b["line"] ? a["line"] < b["line"] : a["col"] < b["col"];
  });
  return list;
}

TEST(Neovim, HoldsChecksFindingsBeforeAndAfterAnEditAndWritesTheMendAsCrLf) {
  testing::ScratchDir dir;
  std::vector<std::string> rows = Repeat(12, Digits(40));
  rows[3] = "12";
  rows[5] = Digits(20) + "x" + Digits(19);
  dir.Write("mapdata.txt", Lines(rows));
  dir.Write("lf.txt", Lines(Repeat(12, Digits(40)), "\n"));
  const std::string stage = dir.Path() + "/mapdata.txt";
  const json opened = CheckAsNeovimHolds(stage);

  e2e::LaunchOptions options;
  const std::string config = std::string(STAGEVIEW_SOURCE_DIR) + "/tests/lsp/neovim_client.lua";
  options.argv = {"/usr/bin/nvim", "--headless", "-n", "-i", "NONE", "-u", config};
  options.workDir = dir.Path();
  options.env = {
      {"STAGETOOL", STAGEVIEW_STAGETOOL},    {"LSP_STAGE", stage},          {"LSP_LF_STAGE", dir.Path() + "/lf.txt"},
      {"LSP_OUT", dir.Path() + "/out.json"}, {"HOME", dir.Path()},          {"XDG_CONFIG_HOME", dir.Path()},
      {"XDG_DATA_HOME", dir.Path()},         {"XDG_STATE_HOME", dir.Path()}};
  options.stderrPath = dir.Path() + "/nvim.err";
  e2e::ChildProcess nvim(options);
  ASSERT_EQ(nvim.WaitForExit(std::chrono::seconds(40)), 0)
      << e2e::ReadWholeFile(dir.Path() + "/out.json") << e2e::ReadWholeFile(dir.Path() + "/nvim.err");
  const json out = json::parse(e2e::ReadWholeFile(dir.Path() + "/out.json"));
  EXPECT_EQ(out["fileformat"], "dos") << "Neovim holds the CR LF file with LF lines";
  EXPECT_EQ(out["encoding"], "utf-16") << "Neovim 0.7 offers no other";
  EXPECT_EQ(out["opened"], opened);
  // The edit was written: check of the file now is what Neovim held.
  const json edited = CheckAsNeovimHolds(stage);
  EXPECT_NE(edited, opened);
  EXPECT_EQ(out["edited"], edited);
  EXPECT_EQ(out["hover"], "row 1, column 0: 'y'\nin view at scroll column 0");
  EXPECT_EQ(out["mend"], "Make every line end CR LF");
  EXPECT_EQ(e2e::ReadWholeFile(dir.Path() + "/lf.txt"), Lines(Repeat(12, Digits(40))));
}

}  // namespace
}  // namespace sv
