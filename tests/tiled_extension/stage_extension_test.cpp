// The stage extension inside Tiled itself: Tiled opens a stage file and
// writes it back byte for byte, makes the agreed map of it, writes the text
// of a map made in Tiled, and refuses, writing nothing, what the text
// cannot hold.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/map_text.h"
#include "tests/support/poll_until.h"
#include "tests/support/test_files.h"
#include "tests/support/tiled_home.h"
#include "tests/tiled/stage_table.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using e2e::ReadWholeFile;
using testing::Digits;
using testing::Lines;
using testing::Repeat;
using testing::ScratchDir;
using testing::StageCase;
using testing::StageFolder;
using testing::StageTable;
using testing::Stagetool;
using testing::TiledHome;
using testing::TiledInstalled;
using testing::TiledResult;
using testing::ToolRun;

const std::string kExtension = STAGEVIEW_TILED_EXTENSION;
const std::string kStageFormat = "stageview stage";

const std::string kStagetool = STAGEVIEW_STAGETOOL;

// The tileset stagetool export writes beside a stage, into `folder`.
void WriteTileset(const ScratchDir& dir, const std::string& folder) {
  for (const char* file : {"stagetiles.tsx", "stagetiles.png"}) {
    dir.Write(folder + file, ReadWholeFile(std::string(STAGEVIEW_STAGE_TILESET_DIR "/") + file));
  }
}

std::string Explain(const TiledResult& run) { return "status " + std::to_string(run.status) + ":\n" + run.output; }

// Without Tiled's programs the tests are skipped, saying so.
template <typename Base>
class NeedsTiled : public Base {
 protected:
  void SetUp() override {
    if (!TiledInstalled()) GTEST_SKIP() << "Tiled is not installed (scripts/setup.sh installs it)";
  }
};

// Each stage of the table in a stage folder of its own, the working folder.
class StageRoundTrip : public NeedsTiled<::testing::TestWithParam<StageCase>> {
 protected:
  StageRoundTrip() {
    folder_.Dir().Write("stage.txt", GetParam().bytes);
    WriteTileset(folder_.Dir(), "");
  }
  std::string At(const std::string& name) const { return folder_.Path(name).string(); }

  StageFolder folder_;
  TiledHome tiled_{kExtension};
};

// Tiled opens the text through the extension and saves it straight back.
TEST_P(StageRoundTrip, TiledWritesTheFileBackByteForByte) {
  const TiledResult run = tiled_.ExportMap(kStageFormat, At("stage.txt"), At("again.txt"));
  ASSERT_EQ(run.status, 0) << Explain(run);
  EXPECT_EQ(ReadWholeFile(At("again.txt")), GetParam().bytes);
  // Opening leaves nothing behind in the user's Tiled settings.
  EXPECT_EQ(tiled_.SettingsEntries(), std::vector<std::string>{"extensions"});
}

// What the text keeps beyond the grid (its line count, its last line end)
// lives in the map, so it survives a save as TMX and a read of that.
TEST_P(StageRoundTrip, TheMapSavedAsTmxGivesTheFileBack) {
  const TiledResult toTmx = tiled_.ExportMap("", At("stage.txt"), At("stage.tmx"));
  ASSERT_EQ(toTmx.status, 0) << Explain(toTmx);
  const TiledResult toText = tiled_.ExportMap(kStageFormat, At("stage.tmx"), At("again.txt"));
  ASSERT_EQ(toText.status, 0) << Explain(toText);
  EXPECT_EQ(ReadWholeFile(At("again.txt")), GetParam().bytes);
}

// The map Tiled makes of the text through the extension is the one
// stagetool export writes, but for the background layer's lock: Tiled 1.8
// drops it from every map an extension reads.
TEST_P(StageRoundTrip, TiledMakesTheMapThatExportWrites) {
  const ToolRun exporter = Stagetool({"export", "-o", "exported.tmx", "stage.txt"});
  ASSERT_EQ(exporter.status, 0) << exporter.errors;
  const TiledResult run = tiled_.ExportMap("", At("stage.txt"), At("opened.tmx"));
  ASSERT_EQ(run.status, 0) << Explain(run);

  std::string exported = ReadWholeFile(At("exported.tmx"));
  const std::string lock = R"( locked="1")";
  const std::size_t locked = exported.find(lock);
  ASSERT_NE(locked, std::string::npos) << exported;
  EXPECT_EQ(ReadWholeFile(At("opened.tmx")), exported.erase(locked, lock.size()));
}

INSTANTIATE_TEST_SUITE_P(Stages, StageRoundTrip, ::testing::ValuesIn(StageTable()),
                         [](const auto& info) { return std::string(info.param.name); });

// A TMX map with a stage layer of the given CSV rows (gids), width and
// height taken from them.
struct MapSpec {
  std::vector<std::string> rows;
  std::string properties;  // <property> elements
  std::string layerName = "stage";
  bool infinite = false;
};

int CsvWidth(const std::string& row) { return static_cast<int>(std::count(row.begin(), row.end(), ',')) + 1; }

std::string TmxOf(const MapSpec& spec) {
  const std::string width = std::to_string(CsvWidth(spec.rows.front()));
  const std::string height = std::to_string(spec.rows.size());
  std::string csv;
  for (std::size_t y = 0; y < spec.rows.size(); ++y) csv += spec.rows[y] + (y + 1 < spec.rows.size() ? ",\n" : "\n");
  std::string data = R"(  <data encoding="csv">)"
                     "\n" +
                     csv + "</data>\n";
  if (spec.infinite) {
    data = R"(  <data encoding="csv">)"
           "\n"
           R"(   <chunk x="0" y="0" width=")" +
           width + R"(" height=")" + height + "\">\n" + csv + "</chunk>\n  </data>\n";
  }
  return R"(<?xml version="1.0" encoding="UTF-8"?>)"
         "\n"
         R"(<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width=")" +
         width + R"(" height=")" + height + R"(" tilewidth="25" tileheight="25" infinite=")" +
         (spec.infinite ? "1" : "0") +
         R"(" nextlayerid="2" nextobjectid="1">)"
         "\n" +
         (spec.properties.empty() ? "" : " <properties>\n" + spec.properties + " </properties>\n") +
         R"( <tileset firstgid="1" source="stagetiles.tsx"/>
 <tileset firstgid="300" name="other" tilewidth="25" tileheight="25" tilecount="1" columns="1">
  <image source="other.png" width="25" height="25"/>
 </tileset>
 <layer id="1" name=")" +
         spec.layerName + R"(" width=")" + width + R"(" height=")" + height + "\">\n" + data + " </layer>\n</map>\n";
}

std::string LineCount(int count) {
  return R"(  <property name="lineCount" type="int" value=")" + std::to_string(count) + "\"/>\n";
}
const std::string kNoFinalCrLf = R"(  <property name="finalCrLf" type="bool" value="false"/>)"
                                 "\n";

class MapInTiled : public NeedsTiled<::testing::Test> {
 protected:
  MapInTiled() { WriteTileset(dir_, ""); }
  std::string At(const std::string& name) const { return dir_.Path() + "/" + name; }
  TiledResult WriteStage(const MapSpec& spec) const {
    dir_.Write("map.tmx", TmxOf(spec));
    return tiled_.ExportMap(kStageFormat, At("map.tmx"), At("stage.txt"));
  }

  ScratchDir dir_;
  TiledHome tiled_{kExtension};
};

// A map drawn in Tiled: each row a line up to its last tile; the line count
// and last line end as the map's properties say, else every row a line
// ended with CR LF; never fewer lines than reach the last tile.
TEST_F(MapInTiled, WritesTheTextOfEachRow) {
  const struct {
    const char* name;
    MapSpec map;
    std::string text;
  } cases[] = {
      {"no properties", {{"50,51,0,0", "0,0,0,0", "52,0,0,0"}, ""}, "12\r\n\r\n3\r\n"},
      {"line count and no final CR LF", {{"50,0", "51,0", "0,0"}, kNoFinalCrLf + LineCount(3)}, "1\r\n2\r\n"},
      {"fewer lines than the rows", {{"50", "0", "0"}, LineCount(1)}, "1\r\n"},
      {"no line at all", {{"0", "0"}, kNoFinalCrLf + LineCount(0)}, ""},
      {"a tile below the last line", {{"50", "0", "51"}, kNoFinalCrLf + LineCount(1)}, "1\r\n\r\n2"},
      {"more lines than the rows", {{"50", "51"}, LineCount(4)}, "1\r\n2\r\n\r\n\r\n"},
      {"bytes CR and LF as tiles", {{"14,11,0", "11,14,50"}, ""}, "\r\n\r\n\n\r1\r\n"},
  };
  for (const auto& c : cases) {
    const TiledResult run = WriteStage(c.map);
    ASSERT_EQ(run.status, 0) << c.name << ": " << Explain(run);
    EXPECT_EQ(ReadWholeFile(At("stage.txt")), c.text) << c.name;
  }
}

// Refused with the cause on the command line, and the file that was there
// stays as it was.
TEST_F(MapInTiled, RefusesWhatTheTextCannotHold) {
  constexpr unsigned kFlippedHorizontally = 0x80000000U;
  constexpr unsigned kFlippedVertically = 0x40000000U;
  constexpr unsigned kFlippedDiagonally = 0x20000000U;
  constexpr unsigned kRotatedHexagonal = 0x10000000U;
  const auto flipped = [](unsigned bit) { return "50," + std::to_string(bit | 51U); };
  const struct {
    const char* name;
    MapSpec map;
    std::string cause;
  } cases[] = {
      {"flipped horizontally",
       {{flipped(kFlippedHorizontally)}, ""},
       "cell 1,0 (line 1, column 2) of layer \"stage\" is flipped or rotated"},
      {"flipped vertically", {{flipped(kFlippedVertically)}, ""}, "is flipped or rotated"},
      {"flipped diagonally", {{flipped(kFlippedDiagonally)}, ""}, "is flipped or rotated"},
      {"rotated", {{flipped(kRotatedHexagonal)}, ""}, "is flipped or rotated"},
      {"a gap",
       {{"50,0,0", "50,0,51"}, ""},
       "cell 2,1 (line 2, column 3) of layer \"stage\" follows the empty cell 1,1"},
      {"the black tile", {{"50,257"}, ""}, "holds tile 256: only tiles 0 to 255 are bytes"},
      {"another tileset", {{"50,300"}, ""}, "the map uses tiles of tileset \"other\""},
      {"no stage layer", {{"50"}, "", "ground"}, "no tile layer named \"stage\""},
      {"an infinite map", {{"50"}, "", "stage", true}, "the map is infinite"},
      {"a line count that is text",
       {{"50"},
        R"(  <property name="lineCount" value="12"/>)"
        "\n"},
       "map property lineCount is \"12\", not a line count"},
      {"a negative line count",
       {{"50"}, LineCount(-1)},
       "map property lineCount is -1, not a line count from 0 to 65536"},
      {"a line count past the bound", {{"50"}, LineCount(65537)}, "map property lineCount is 65537"},
      {"a final CR LF that is a number",
       {{"50"},
        R"(  <property name="finalCrLf" type="int" value="1"/>)"
        "\n"},
       "map property finalCrLf is 1, not true or false"},
  };
  for (const auto& c : cases) {
    dir_.Write("stage.txt", "kept\r\n");
    const TiledResult run = WriteStage(c.map);
    EXPECT_NE(run.status, 0) << c.name << ": " << Explain(run);
    const std::size_t refusal = run.output.find(At("stage.txt") + ": cannot write the map as a stage: ");
    EXPECT_NE(refusal, std::string::npos) << c.name << ": " << run.output;
    EXPECT_NE(run.output.find(c.cause, refusal), std::string::npos) << c.name << ": " << run.output;
    EXPECT_EQ(ReadWholeFile(At("stage.txt")), "kept\r\n") << c.name;
  }
}

// The map Tiled makes of a small stage, as Tiled writes it.
TEST_F(MapInTiled, OpensTheStageAsTheAgreedMap) {
  dir_.Write("stage.txt", "12\r\na");
  const TiledResult run = tiled_.ExportMap("", At("stage.txt"), At("stage.tmx"));
  ASSERT_EQ(run.status, 0) << Explain(run);
  std::string background;
  std::string stage;
  for (int y = 0; y < 12; ++y) {
    const std::string end = y < 11 ? ",\n" : "\n";
    for (int x = 0; x < 32; ++x) background += std::string("257") + (x < 31 ? "," : end);
    const std::string start = y == 0 ? "50,51," : y == 1 ? "98," : "";
    stage += start;
    for (int x = y == 0 ? 2 : y == 1 ? 1 : 0; x < 32; ++x) stage += std::string("0") + (x < 31 ? "," : end);
  }
  EXPECT_EQ(ReadWholeFile(At("stage.tmx")), R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="32" height="12" tilewidth="25" tileheight="25" infinite="0" nextlayerid="3" nextobjectid="1">
 <properties>
  <property name="finalCrLf" type="bool" value="false"/>
  <property name="lineCount" type="int" value="2"/>
 </properties>
 <tileset firstgid="1" source="stagetiles.tsx"/>
 <layer id="1" name="background" width="32" height="12">
  <data encoding="csv">
)" + background + R"(</data>
 </layer>
 <layer id="2" name="stage" width="32" height="12">
  <data encoding="csv">
)" + stage + R"(</data>
 </layer>
</map>
)");
}

std::string Mode(fs::perms perms) {
  std::ostringstream octal;
  octal << std::oct << std::setw(4) << std::setfill('0') << static_cast<unsigned>(perms & fs::perms::all);
  return octal.str();
}

std::string RepeatText(std::size_t count, const std::string& text) {
  std::string out;
  out.reserve(count * text.size());
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// What cannot be a stage is refused before Tiled spends anything on it:
// what is not a regular file (a FIFO would block the read, /dev/zero never
// ends), more bytes than a stage file holds (read no further than that,
// whatever size the file claims), and lines that would make a larger map
// than stagetool export makes, refused at the line that passes the bound
// (so "at least"), whatever follows it. Each run ends by itself, long
// before the deadline, with nothing left in Tiled's settings.
TEST_F(MapInTiled, DoesNotOpenWhatCannotBeAStage) {
  ASSERT_EQ(::mkfifo(At("fifo").c_str(), 0600), 0);
  const auto bytes = [this](const std::string& text) { return [this, text] { dir_.Write("stage.txt", text); }; };
  const auto link = [this](const std::string& to) { return [this, to] { fs::create_symlink(to, At("stage.txt")); }; };
  const struct {
    const char* name;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"a line past the widest", bytes(Digits(65537)), "{}: too large for a map: at least 65537 x 12 cells"},
      {"more cells than a map holds", bytes(Lines(Repeat(1000, Digits(1100)))),
       "{}: too large for a map: at least 1100 x 954 cells (at most 65536 a line, 1048576 in all)"},
      {"8 MiB of line ends", bytes(RepeatText(4 << 20, "\r\n")), "{}: too large for a map: at least 32 x 32769 cells"},
      {"16 MiB of lone CRs, one line", bytes(std::string(16 << 20, '\r')),
       "{}: too large for a map: at least 65537 x 12"},
      {"more bytes than a stage file holds",
       [this] {
         dir_.Write("stage.txt", "");
         ASSERT_EQ(::truncate(At("stage.txt").c_str(), 33554433), 0);
       },
       "{}: larger than 33554432 bytes, too large for a stage"},
      {"a link to /dev/zero", link("/dev/zero"), "{}: not a regular file, so not a stage"},
      {"a link to a FIFO", link(At("fifo")), "{}: not a regular file, so not a stage"},
      {"a FIFO", [this] { ASSERT_EQ(::mkfifo(At("stage.txt").c_str(), 0600), 0); }, "{}: not a regular file"},
      // A regular file of size 0 that reads on for a quarter of a terabyte.
      // It takes reads in whole 8-byte entries only, so reading the limit
      // and one byte more fails at once.
      {"a link to /proc/self/pagemap", link("/proc/self/pagemap"), "Could not read from '{}'"},
  };
  for (const auto& c : cases) {
    fs::remove(At("stage.txt"));
    c.make();
    const TiledResult run = tiled_.ExportMap("", At("stage.txt"), At("stage.tmx"));
    EXPECT_NE(run.status, -1) << c.name << ": still running at the deadline";
    EXPECT_NE(run.status, 0) << c.name;
    std::string error = c.error;
    error.replace(error.find("{}"), 2, At("stage.txt"));
    EXPECT_NE(run.output.find(error), std::string::npos) << c.name << ": " << run.output;
    EXPECT_FALSE(fs::exists(At("stage.tmx"))) << c.name;
    EXPECT_EQ(tiled_.SettingsEntries(), std::vector<std::string>{"extensions"}) << c.name;
  }
}

// The largest maps a stage makes open: the bounds are stagetool export's,
// not one cell less.
TEST_F(MapInTiled, OpensTheLargestMaps) {
  const struct {
    const char* name;
    std::string bytes;
    std::string size;
  } cases[] = {
      {"the widest line", Lines({Digits(65536)}), R"(width="65536" height="12")"},
      {"the most lines", RepeatText(32768, "\r\n"), R"(width="32" height="32768")"},
  };
  for (const auto& c : cases) {
    dir_.Write("stage.txt", c.bytes);
    const TiledResult run = tiled_.ExportMap("", At("stage.txt"), At("stage.tmx"));
    ASSERT_EQ(run.status, 0) << c.name << ": " << Explain(run);
    EXPECT_NE(ReadWholeFile(At("stage.tmx")).find(c.size), std::string::npos) << c.name;
  }
}

// A link to a stage and a hidden name are regular files like any other.
TEST_F(MapInTiled, OpensAStageThroughALinkOrUnderAHiddenName) {
  dir_.Write("real.txt", "12\r\n");
  fs::create_symlink(At("real.txt"), At("link.txt"));
  dir_.Write(".hidden.txt", "12\r\n");
  for (const char* name : {"link.txt", ".hidden.txt"}) {
    const TiledResult run = tiled_.ExportMap("", At(name), At("stage.tmx"));
    EXPECT_EQ(run.status, 0) << name << ": " << Explain(run);
    EXPECT_TRUE(fs::exists(At("stage.tmx"))) << name;
    fs::remove(At("stage.tmx"));
  }
}

// Opening writes the stage as a scratch map into Tiled's settings folder,
// which others may read: the map is in a folder only its owner can enter
// from the moment it exists. A signal gives the extension no chance to
// remove it, so the next Tiled removes what a Tiled that no longer runs has
// left, and nothing of a Tiled that does.
TEST_F(MapInTiled, TheScratchMapIsPrivateAndOutlivesNoTiled) {
  dir_.Write("stage.txt", "12\r\n");
  // Tiled reads the tileset's image while it reads the scratch map: a FIFO
  // no one writes holds it there.
  dir_.Remove("stagetiles.png");
  ASSERT_EQ(::mkfifo(At("stagetiles.png").c_str(), 0600), 0);
  // The scratch folder of a Tiled that still runs: this test stands in for it.
  const std::string running = "stageview-open-" + std::to_string(::getpid()) + "-1-1";
  fs::create_directory(tiled_.SettingsFolder() + "/" + running);

  const auto scratchNames = [&] {
    std::vector<std::string> names;
    for (const std::string& name : tiled_.SettingsEntries()) {
      if (name.rfind("stageview-open-", 0) == 0 && name != running) names.push_back(name);
    }
    return names;
  };
  std::vector<std::string> left;
  {
    const e2e::LaunchOptions launch = tiled_.Launch({"tiled", "--export-map", At("stage.txt"), At("stage.tmx")});
    e2e::ChildProcess opening(launch);
    ASSERT_TRUE(e2e::PollUntil([&] { return !scratchNames().empty(); }, e2e::milliseconds{20000}))
        << ReadWholeFile(launch.stderrPath);
    for (const std::string& name : scratchNames()) {
      const fs::file_status status = fs::symlink_status(tiled_.SettingsFolder() + "/" + name);
      EXPECT_EQ(status.type(), fs::file_type::directory) << name;
      EXPECT_EQ(Mode(status.permissions()), "0700") << name;
    }
    opening.Stop();  // SIGTERM
    left = scratchNames();
  }
  EXPECT_FALSE(left.empty()) << "the stopped Tiled removed its scratch map itself: the test shows nothing";

  const TiledResult next = tiled_.Run({"tiled", "--export-formats"});
  ASSERT_EQ(next.status, 0) << Explain(next);
  EXPECT_EQ(tiled_.SettingsEntries(), (std::vector<std::string>{"extensions", running}));
}

// Without a tileset beside the stage, the map uses the one installed beside
// the extension, found through the link in Tiled's extensions folder.
using StageTileset = NeedsTiled<::testing::Test>;

TEST_F(StageTileset, TheCopyBesideTheExtensionStandsInForAMissingOne) {
  ScratchDir installed;
  installed.Write("share/stageview/tiled/stage.js", ReadWholeFile(kExtension));
  WriteTileset(installed, "share/stageview/tiled/");
  installed.Write("stage/stage.txt", "123\r\n");
  const TiledHome tiled(installed.Path() + "/share/stageview/tiled/stage.js");

  const TiledResult run =
      tiled.ExportMap("", installed.Path() + "/stage/stage.txt", installed.Path() + "/stage/stage.tmx");
  ASSERT_EQ(run.status, 0) << Explain(run);
  EXPECT_NE(run.output.find("no stagetiles.tsx beside it, so the map uses " + installed.Path() +
                            "/share/stageview/tiled/stagetiles.tsx"),
            std::string::npos)
      << run.output;
  EXPECT_NE(ReadWholeFile(installed.Path() + "/stage/stage.tmx")
                .find(R"(<tileset firstgid="1" source="../share/stageview/tiled/stagetiles.tsx"/>)"),
            std::string::npos);
}

// Enabling the extension is the user's choice: starting a stage writes
// nothing into Tiled's settings, nor anywhere else in the home folder.
TEST(StageInit, LeavesTheUsersConfigurationAlone) {
  ScratchDir dir;
  dir.MakeDir("home");
  e2e::LaunchOptions options;
  options.argv = {kStagetool, "init", dir.Path() + "/stage"};
  options.env = {{"HOME", dir.Path() + "/home"},
                 {"XDG_CONFIG_HOME", dir.Path() + "/home/.config"},
                 {"XDG_DATA_HOME", dir.Path() + "/home/.local/share"}};
  e2e::ChildProcess init(options);
  ASSERT_EQ(init.WaitForExit(e2e::milliseconds{20000}), 0);
  EXPECT_TRUE(fs::exists(dir.Path() + "/stage/media/mapdata.txt"));
  EXPECT_TRUE(fs::is_empty(dir.Path() + "/home"));
}

TEST_F(StageTileset, NoTilesetAnywhereIsAnError) {
  ScratchDir dir;
  dir.Write("stage.txt", "123\r\n");
  const TiledHome tiled(kExtension);
  const TiledResult run = tiled.ExportMap("", dir.Path() + "/stage.txt", dir.Path() + "/stage.tmx");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.output.find(dir.Path() + "/stage.txt: no stagetiles.tsx beside it nor beside the extension"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(dir.Path() + "/stage.tmx"));
}

}  // namespace
}  // namespace sv
