// stagetool init: what it writes into a new or an empty folder, and that it
// writes nothing at all when any file it would make is there already (a
// link included), when the sample stage cannot be read, or when a write
// fails half way.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tools/stagetool/stage_init.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

const std::vector<std::string> kMediaFiles = {"mapdata.txt",      "smp2_chara01.png", "smp2_block.png",
                                              "smp2_chara02.png", "smp2_chara03.png", "smp2_knife.png",
                                              "smp2_bullet.png"};

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Everything under `root`, links not followed: a file's bytes, a link's
// target, "/" for a folder.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_symlink())
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      tree[name] = "/";
    else
      tree[name] = Contents(entry.path());
  }
  return tree;
}

// A scratch folder with a copy of the project's media/ in source/, where
// init takes the sample stage from, and the stage folder to be, stage/.
class InitTest : public ::testing::Test {
 protected:
  InitTest() { dir_.CopyMedia("source"); }
  fs::path Root() const { return dir_.Path(); }
  fs::path Source() const { return Root() / "source"; }
  std::string Stage() const { return (Root() / "stage").string(); }

  ScratchDir dir_;
};

// ------------------------------------------------------------- it writes

struct ReadyCase {
  const char* name;
  const char* folder;  // under the scratch folder
  std::function<void(const ScratchDir&)> before;
};

void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }

class InitWrites : public InitTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(InitWrites, TheSampleStageTheSpritesAndAnEditorConfig) {
  const ReadyCase& c = GetParam();
  c.before(dir_);
  const fs::path folder = Root() / c.folder;
  auto expected = fs::exists(folder) ? Tree(folder) : std::map<std::string, std::string>{};

  std::string error;
  ASSERT_TRUE(InitStage(folder.string(), Source().string(), error)) << error;

  for (const std::string& file : kMediaFiles) expected["media/" + file] = Contents(Source() / file);
  expected["media"] = "/";
  const auto written = Tree(folder);
  ASSERT_TRUE(written.contains(".editorconfig"));
  expected[".editorconfig"] = written.at(".editorconfig");
  EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, InitWrites,
    ::testing::Values(ReadyCase{"NewFolderWithItsParents", "new/stage", [](const ScratchDir&) {}},
                      ReadyCase{"EmptyFolder", "stage", [](const ScratchDir& d) { d.MakeDir("stage"); }},
                      ReadyCase{"EmptyMediaFolder", "stage", [](const ScratchDir& d) { d.MakeDir("stage/media"); }},
                      ReadyCase{"FolderWithOtherFiles", "stage",
                                [](const ScratchDir& d) {
                                  d.Write("stage/notes.txt", "mine\n");
                                  d.Write("stage/media/old_map.txt", "0\r\n");
                                }}),
    [](const ::testing::TestParamInfo<ReadyCase>& info) { return std::string(info.param.name); });

// The starter map is a stage the viewer shows whole: twelve lines of digits,
// each ended by CR LF and as wide as the view or wider.
TEST_F(InitTest, StarterMapIsTwelveCrLfRowsOfAtLeastThirtyTwoDigits) {
  std::string error;
  ASSERT_TRUE(InitStage(Stage(), Source().string(), error)) << error;
  std::istringstream map(Contents(fs::path(Stage()) / "media/mapdata.txt"));
  int lines = 0;
  for (std::string line; std::getline(map, line); ++lines) {
    ASSERT_TRUE(line.ends_with('\r')) << "line " << lines + 1 << " does not end with CR LF";
    line.pop_back();
    EXPECT_GE(line.size(), 32u) << "line " << lines + 1;
    EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << "line " << lines + 1;
  }
  EXPECT_EQ(lines, 12);
}

TEST_F(InitTest, EditorConfigKeepsTheMapFilesBytes) {
  std::string error;
  ASSERT_TRUE(InitStage(Stage(), Source().string(), error)) << error;
  const std::string config = Contents(fs::path(Stage()) / ".editorconfig");
  for (const char* line : {"root = true\n", "[media/mapdata.txt]\n", "end_of_line = crlf\n",
                           "trim_trailing_whitespace = false\n", "insert_final_newline = false\n"})
    EXPECT_NE(config.find(line), std::string::npos) << line;
  EXPECT_EQ(config.find("charset"), std::string::npos);
}

// ------------------------------------------------------- it writes nothing

struct RefusalCase {
  std::string name;
  std::function<void(const ScratchDir&)> before;
  std::string error;  // after "<stage folder>/", or after the source folder's path with "source:"
};

std::string CaseName(const std::string& path) {
  std::string name;
  for (char c : path) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

std::vector<RefusalCase> RefusalCases() {
  std::vector<RefusalCase> cases;
  // Each file init would make, there already.
  std::vector<std::string> targets = {".editorconfig"};
  for (const std::string& file : kMediaFiles) targets.push_back("media/" + file);
  cases.reserve(targets.size());
  for (const std::string& target : targets)
    cases.push_back({"Existing_" + CaseName(target),
                     [target](const ScratchDir& d) { d.Write("stage/" + target, "kept\n"); },
                     target + " already exists; init writes nothing"});
  cases.push_back({"MediaIsAFile", [](const ScratchDir& d) { d.Write("stage/media", "kept\n"); },
                   "media already exists; init writes nothing"});
  cases.push_back({"MediaIsALinkToAFolder",
                   [](const ScratchDir& d) {
                     d.MakeDir("elsewhere");
                     d.MakeDir("stage");
                     fs::create_directory_symlink(fs::path(d.Path()) / "elsewhere", fs::path(d.Path()) / "stage/media");
                   },
                   "media already exists; init writes nothing"});
  // A link planted where the map goes, to a file of someone else's or to a
  // file that does not exist yet: neither may be written.
  for (const bool targetExists : {true, false})
    cases.push_back({targetExists ? "MapIsALinkToAFile" : "MapIsADanglingLink",
                     [targetExists](const ScratchDir& d) {
                       if (targetExists) d.Write("victim.txt", "precious\n");
                       d.MakeDir("stage/media");
                       fs::create_symlink(fs::path(d.Path()) / "victim.txt",
                                          fs::path(d.Path()) / "stage/media/mapdata.txt");
                     },
                     "media/mapdata.txt already exists; init writes nothing"});
  cases.push_back({"SampleStageFolderMissing", [](const ScratchDir& d) { d.Remove("source"); },
                   "source:/mapdata.txt: No such file or directory"});
  cases.push_back({"OneSpriteMissing", [](const ScratchDir& d) { d.Remove("source/smp2_bullet.png"); },
                   "source:/smp2_bullet.png: No such file or directory"});
  return cases;
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class InitRefuses : public InitTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(InitRefuses, NamingWhatIsInTheWayAndWritingNothing) {
  const RefusalCase& c = GetParam();
  c.before(dir_);
  const auto before = Tree(Root());

  std::string error;
  EXPECT_FALSE(InitStage(Stage(), Source().string(), error));
  if (c.error.starts_with("source:"))
    EXPECT_EQ(error, "cannot read " + Source().string() + c.error.substr(std::string("source:").size()));
  else
    EXPECT_EQ(error, Stage() + "/" + c.error);
  EXPECT_EQ(Tree(Root()), before);
}

INSTANTIATE_TEST_SUITE_P(Targets, InitRefuses, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A write that fails half way (here the file size limit, below the map's
// size) takes back every file and folder the run has made: into a folder
// that is there, and into a new one with a parent of its own.
TEST_F(InitTest, FailedWriteTakesBackWhatItMade) {
  dir_.MakeDir("stage");
  for (const fs::path& folder : {Root() / "stage", Root() / "new/deep"}) {
    const auto before = Tree(Root());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    std::string error;
    const bool written = InitStage(folder.string(), Source().string(), error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write " + folder.string() + "/media/mapdata.txt: File too large");
    EXPECT_EQ(Tree(Root()), before) << folder;
  }
}

}  // namespace
}  // namespace sv
