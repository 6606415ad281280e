// stagetool export and import in-process: the round trip on every stage of
// the table, what export writes beside the map, and import's refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "platform/png_image.h"
#include "tests/tiled/map_fixtures.h"
#include "tests/tiled/stage_table.h"

namespace sv::testing {
namespace {

// Found by argument lookup for the cases declared here.
using ::sv::testing::PrintTo;

namespace fs = std::filesystem;

class RoundTrip : public ::testing::TestWithParam<StageCase> {};

// export then import gives the file back, byte for byte; export says
// something on stderr exactly when the viewer's rows are not the lines.
TEST_P(RoundTrip, ImportGivesBackWhatExportRead) {
  const StageCase& c = GetParam();
  // Relative names in the Stagetool and FileBytes calls resolve in this folder, so it is made
  // before the first of them and has to outlive the last.
  StageFolder folder;
  folder.Dir().Write("stage.txt", c.bytes);

  const ToolRun exported = Stagetool({"export", "stage.txt"});
  ASSERT_EQ(exported.status, 0) << exported.errors;
  // Rows that differ from the lines are a warning and no failure: the status above is 0 either
  // way. Only the heading and the start of the first finding are fixed here, as the findings
  // depend on the stage.
  if (c.rowsFollowLines) {
    EXPECT_EQ(exported.errors, "");
  } else {
    EXPECT_TRUE(exported.errors.starts_with(
        "stagetool: stage.txt: the viewer reads rows that differ from the lines the map shows; check finds:\n"
        "stage.txt:"))
        << exported.errors;
    EXPECT_NE(exported.errors.find("\nstage.txt: "), std::string::npos) << "check's summary line";
  }

  // Without -o, export named the map after its input, stage.txt giving stage.tmx. Import writes to
  // another name, so the bytes compared can only have come through the map.
  const ToolRun imported = Stagetool({"import", "-o", "back.txt", "stage.tmx"});
  ASSERT_EQ(imported.status, 0) << imported.errors;
  EXPECT_EQ(FileBytes("back.txt"), c.bytes);
  const ToolRun toStandardOutput = Stagetool({"import", "-o", "-", "stage.tmx"});
  EXPECT_EQ(toStandardOutput.status, 0) << toStandardOutput.errors;
  EXPECT_EQ(toStandardOutput.out, c.bytes);
}

// The table's names become parts of the test names, so each must be unique there and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stages, RoundTrip, ::testing::ValuesIn(StageTable()),
                         [](const auto& info) { return std::string(info.param.name); });

// The map's size, properties and gids for a small stage: one more than the
// byte, empty cells past each line and below the last.
TEST(Export, MapHoldsEachByteAsItsTile) {
  StageFolder folder;
  // Two lines, the last without CR LF, hence lineCount 2 and finalCrLf false. '0' is byte 48 and
  // gives gid 49, 'A' is 65 and gives 66, and 0xFF is 255 and gives 256.
  folder.Dir().Write("stage.txt", "0A\r\n\xFF");
  ASSERT_EQ(Stagetool({"export", "stage.txt"}).status, 0);
  const std::string tmx = FileBytes("stage.tmx");

  EXPECT_NE(tmx.find(" width=\"32\" height=\"12\" "), std::string::npos);
  EXPECT_NE(tmx.find("<property name=\"finalCrLf\" type=\"bool\" value=\"false\"/>\n"
                     "  <property name=\"lineCount\" type=\"int\" value=\"2\"/>\n"),
            std::string::npos);
  // Thirty empty cells, which with the two cells written out before them fill a row of 32. Both
  // rows end in a comma because more rows follow them in the 12.
  std::string empty31;
  for (int i = 0; i < 30; ++i) empty31 += "0,";
  const std::string stageRows =
      "<layer id=\"2\" name=\"stage\" width=\"32\" height=\"12\">\n"
      "  <data encoding=\"csv\">\n"
      "49,66," +
      empty31 + "\n256,0," + empty31 + "\n";
  EXPECT_NE(tmx.find(stageRows), std::string::npos) << tmx;
  // Gid 257 is tile 256, the black one, the first past the 256 byte tiles.
  EXPECT_NE(tmx.find("<layer id=\"1\" name=\"background\" width=\"32\" height=\"12\" locked=\"1\">\n"
                     "  <data encoding=\"csv\">\n257,257,"),
            std::string::npos);
}

// Every byte's tile names it, but the three that show sprites.
TEST(Export, TilesetNamesEachByte) {
  StageFolder folder;
  folder.Dir().Write("stage.txt", "1");
  ASSERT_EQ(Stagetool({"export", "stage.txt"}).status, 0);
  const std::string tsx = FileBytes("stagetiles.tsx");
  // Gives the value as it stands in the file, still escaped, so the next quote is its end: a quote
  // inside it is written &quot;. The text searched for has "char" as the tile's first property; a
  // tile without that gives "(none)".
  const auto charOf = [&tsx](int id) -> std::string {
    const std::string start =
        " <tile id=\"" + std::to_string(id) + "\">\n  <properties>\n   <property name=\"char\" value=\"";
    const std::size_t at = tsx.find(start);
    if (at == std::string::npos) return "(none)";
    return tsx.substr(at + start.size(), tsx.find('"', at + start.size()) - at - start.size());
  };
  // Both edges of the printable range are here: 0x1F is a number, 0x20 is "space", '~' is itself
  // and 0x7F is a number again. Tile 256 stands for no byte, so it has no name.
  const std::vector<std::pair<int, std::string>> names = {
      {0, "0x00"},    {0x0D, "0x0D"}, {0x1F, "0x1F"}, {' ', "space"},  {'!', "!"},      {'"', "&quot;"},
      {'&', "&amp;"}, {'\'', "'"},    {'0', "0"},     {'4', "4"},      {'<', "&lt;"},   {'~', "~"},
      {0x7F, "0x7F"}, {0x82, "0x82"}, {0xFF, "0xFF"}, {'1', "(none)"}, {'3', "(none)"}, {256, "(none)"},
  };
  for (const auto& [id, name] : names) EXPECT_EQ(charOf(id), name) << "tile " << id;
  // 272 tiles in 16 columns make 17 rows, and with cells of 25 pixels that is 400 x 425.
  EXPECT_NE(
      tsx.find("tilecount=\"272\" columns=\"16\">\n <image source=\"stagetiles.png\" width=\"400\" height=\"425\"/>"),
      std::string::npos);
}

// Tile b laid over black is the cell the viewer draws for byte b; the
// black tile is opaque, and no other tile draws anything.
TEST(Export, TilesetPictureIsTheViewersCells) {
  StageFolder folder;
  // The digits stand in order on the first line, so the viewer draws digit d in column d of the
  // top row, where the loop below looks for it.
  folder.Dir().Write("stage.txt", "0123456789\r\n");
  ASSERT_EQ(Stagetool({"export", "stage.txt"}).status, 0);
  ASSERT_EQ(Stagetool({"render", "-o", "stage.png", "stage.txt"}).status, 0);
  std::string error;
  const std::optional<RgbaImage> tiles = ReadPngFile("stagetiles.png", error);
  const std::optional<RgbaImage> stage = ReadPngFile("stage.png", error);
  ASSERT_TRUE(tiles && stage) << error;
  ASSERT_EQ(tiles->width, 400);
  ASSERT_EQ(tiles->height, 425);

  // Alpha is the top byte. Each colour channel is scaled by it and rounded to nearest: 201 at
  // alpha 128 is 25728 / 255, or 100.9, and adding 127 first makes it 101 where plain division
  // gives 100. The result is opaque, so it can be compared with the stage's pixels as a whole
  // word.
  const auto overBlack = [](std::uint32_t p) {
    const std::uint32_t a = p >> 24;
    std::uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16}) out |= ((((p >> shift) & 0xFF) * a + 127) / 255) << shift;
    return out;
  };
  for (int tile = 0; tile < 272; ++tile) {
    // Evaluated from left to right: tile 49, the digit '1', is in column 1 and row 3, so its
    // corner is at 25,75. The division has to drop its remainder before the multiplication.
    const int left = tile % 16 * 25;
    const int top = tile / 16 * 25;
    const bool digit = tile >= '0' && tile <= '9';
    int differ = 0;
    int drawn = 0;
    for (int y = 0; y < 25; ++y) {
      for (int x = 0; x < 25; ++x) {
        const std::uint32_t p = tiles->At(left + x, top + y);
        drawn += (p >> 24) != 0;
        if (digit) differ += overBlack(p) != stage->At((tile - '0') * 25 + x, y);
        if (tile == 256) differ += p != 0xFF000000u;
      }
    }
    // Digits and the black tile are held to their expected pixels; every other tile must have zero
    // alpha throughout.
    if (digit || tile == 256) {
      EXPECT_EQ(differ, 0) << "tile " << tile;
    } else {
      EXPECT_EQ(drawn, 0) << "tile " << tile;
    }
    // An empty tile over black would still match a cell the viewer left black, so the three sprite
    // tiles must also draw something.
    if (tile >= '1' && tile <= '3') {
      EXPECT_GT(drawn, 0) << "tile " << tile;
    }
  }
}

// Tells a file left in place from a new one with the same bytes under the same name, which
// comparing contents cannot. Gives 0 when the file cannot be examined.
ino_t Inode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The shared tileset is written again only when it is not what export
// would write: a second stage leaves the files of the first in place, even
// read-only ones, and a stale picture is replaced. (A tileset edited by hand
// is refused: see Failures.)
TEST(Export, TilesetRewrittenOnlyWhenDifferent) {
  StageFolder folder;
  folder.Dir().Write("a.txt", "1");
  folder.Dir().Write("b.txt", "2");
  folder.Dir().Write("c.txt", "3");
  ASSERT_EQ(Stagetool({"export", "a.txt"}).status, 0);
  const std::string tsx = FileBytes("stagetiles.tsx");
  const std::string png = FileBytes("stagetiles.png");
  const ino_t tsxInode = Inode("stagetiles.tsx");
  const ino_t pngInode = Inode("stagetiles.png");
  // With no write permission, an export that opened these files to write them again would fail for
  // any user but root.
  ASSERT_EQ(::chmod("stagetiles.tsx", 0444), 0);
  ASSERT_EQ(::chmod("stagetiles.png", 0444), 0);

  const ToolRun second = Stagetool({"export", "b.txt"});
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(Inode("stagetiles.tsx"), tsxInode);
  EXPECT_EQ(Inode("stagetiles.png"), pngInode);

  // The picture must be writable again before the test can spoil it. Only the picture is then
  // replaced: the tileset file keeps its inode, so the two are judged separately.
  ASSERT_EQ(::chmod("stagetiles.png", 0644), 0);
  folder.Dir().Write("stagetiles.png", "a stale picture");
  const ToolRun third = Stagetool({"export", "c.txt"});
  ASSERT_EQ(third.status, 0) << third.errors;
  EXPECT_EQ(FileBytes("stagetiles.tsx"), tsx);
  EXPECT_EQ(Inode("stagetiles.tsx"), tsxInode);
  EXPECT_EQ(FileBytes("stagetiles.png"), png);
}

struct NameCase {
  const char* name;
  std::vector<std::string> args;
  // Must not exist before the run.
  std::string written;  // the file that appears
};

class DefaultNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DefaultNames, FollowTheInput) {
  const NameCase& c = GetParam();
  StageFolder folder;
  // The dot in dir.v2 belongs to the folder: cutting at the last dot of the whole path would give
  // dir.tmx. The dot that starts .stage begins no extension either, so that name is kept whole.
  folder.Dir().Write("dir.v2/stage", "12\r\n");
  folder.Dir().Write(".stage", "12\r\n");
  folder.Dir().Write("dir.v2/level.tmj", Json("[50, 0, 0, 0, 0, 0, 0, 0]"));
  // Makes the map the ImportTmx case reads. The explicit -o keeps media/mapdata.tmx from appearing
  // here, since ExportTheMapFile expects its own run to create it.
  ASSERT_EQ(Stagetool({"export", "-o", "media/level.tmx", "media/mapdata.txt"}).status, 0);
  ASSERT_FALSE(fs::exists(c.written));

  const ToolRun run = Stagetool(c.args);

  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(fs::exists(c.written));
}

// An extension is replaced, level.tmj giving level.txt, while a name without one has the new
// extension added, stage giving stage.tmx.
INSTANTIATE_TEST_SUITE_P(Commands, DefaultNames,
                         ::testing::Values(NameCase{"ExportTheMapFile", {"export"}, "media/mapdata.tmx"},
                                           NameCase{
                                               "ExportNoExtension", {"export", "dir.v2/stage"}, "dir.v2/stage.tmx"},
                                           NameCase{"ExportHiddenFile", {"export", ".stage"}, ".stage.tmx"},
                                           NameCase{"ImportTmx", {"import", "media/level.tmx"}, "media/level.txt"},
                                           NameCase{"ImportTmj", {"import", "dir.v2/level.tmj"}, "dir.v2/level.txt"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- refusals

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  // All of stderr, compared exactly.
  std::string errors;
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

// A failure says why in one line, exits 2 and changes no file: export
// writes no tileset for a map it cannot write.
TEST_P(Failures, SayWhyAndWriteNothing) {
  const FailureCase& c = GetParam();
  StageFolder folder;
  folder.Dir().Write("stage.txt", "12\r\n");
  // 70000 cells is past the limit of 65536 a line, while 70000 x 12 is 840000, within the total of
  // 1048576, so the line limit alone refuses it.
  folder.Dir().Write("long.txt", std::string(70000, '1'));
  // A folder stands where the map should go, and fresh/ has no tileset yet, so one written before
  // the map failed would show up in the snapshot.
  folder.Dir().MakeDir("fresh/dir.tmx");
  folder.Dir().Write("hand/stagetiles.tsx", "a tileset edited by hand");
  ASSERT_EQ(Stagetool({"export", "stage.txt"}).status, 0);
  // A second name for the map: comparing the two paths as text would not show that writing to
  // link.tmx overwrites stage.tmx.
  ASSERT_EQ(::symlink("stage.tmx", "link.tmx"), 0);
  folder.Dir().Write("out.txt", "before");
  // Taken after the last step of the setup, so any difference later comes from the command under
  // test.
  const auto before = folder.Snapshot();

  const ToolRun run = Stagetool(c.args);

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.errors, c.errors);
  EXPECT_EQ(folder.Snapshot(), before);
}

// Messages name a file as the command gave it, link.tmx and not the file it leads to. The
// hand-edited case names hand/stagetiles.tsx, which is not among its arguments, because the
// tileset belongs beside the map that -o names.
INSTANTIATE_TEST_SUITE_P(
    Commands, Failures,
    ::testing::Values(
        FailureCase{"ImportOverItsMap",
                    {"import", "-o", "stage.tmx", "stage.tmx"},
                    "stagetool: will not write stage.tmx over the map stage.tmx\n"},
        FailureCase{"ImportOverItsMapThroughALink",
                    {"import", "-o", "link.tmx", "stage.tmx"},
                    "stagetool: will not write link.tmx over the map stage.tmx\n"},
        FailureCase{"ImportMissingMap",
                    {"import", "-o", "out.txt", "none.tmx"},
                    "stagetool: cannot open none.tmx: No such file or directory\n"},
        FailureCase{"ImportWithoutMap",
                    {"import"},
                    "stagetool: import needs the MAP to read\nTry 'stagetool --help' for more information.\n"},
        FailureCase{"ExportOverItsStage",
                    {"export", "-o", "stage.txt", "stage.txt"},
                    "stagetool: will not write stage.txt over the stage file it is made from\n"},
        FailureCase{"ExportToStandardOutput",
                    {"export", "-o", "-", "stage.txt"},
                    "stagetool: export writes a map beside its tileset: give a file to -o\n"},
        FailureCase{"ExportTooLong",
                    {"export", "long.txt"},
                    "stagetool: cannot export long.txt: too large for a map: 70000 x 12 cells (at most 65536 a line, "
                    "1048576 in all)\n"},
        FailureCase{
            "ExportMissing", {"export", "none.txt"}, "stagetool: cannot open none.txt: No such file or directory\n"},
        FailureCase{"ExportIntoAFolder",
                    {"export", "-o", "fresh/dir.tmx", "stage.txt"},
                    "stagetool: cannot write fresh/dir.tmx: Is a directory\n"},
        FailureCase{"ExportBesideATilesetEditedByHand",
                    {"export", "-o", "hand/stage.tmx", "stage.txt"},
                    "stagetool: will not replace hand/stagetiles.tsx: it is not the tileset export writes\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sv::testing
