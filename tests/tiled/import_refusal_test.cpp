// What import refuses, each with the line of the map it is about, status 2
// and nothing written; and the hand-made maps it reads.
#include <gtest/gtest.h>

#include "tests/tiled/map_fixtures.h"
#include "tests/tiled/stage_table.h"

namespace sv::testing {
namespace {

// Found by argument lookup for the cases declared here.
using ::sv::testing::PrintTo;

std::string Csv(const std::string& rows) { return "<data encoding=\"csv\">\n" + rows + "\n</data>"; }
std::string Base64Data(const std::string& compression, const std::string& text) {
  return "<data encoding=\"base64\"" + (compression.empty() ? "" : " compression=\"" + compression + "\"") + ">\n   " +
         text + "\n  </data>";
}
// Writes every `open` before the first `close`, so the innermost element lies `depth` levels down.
// Without line breaks in the pieces it all stays on one line, and the expected line does not
// depend on the depth at which import gives up.
std::string Nested(int depth, const std::string& open, const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// `map` is the whole text of the file, not just its layer data. `errors` starts with the line
// number and has no final newline, which the test adds.
struct RefusalCase {
  const char* name;
  std::string map;
  std::string errors;  // after "stagetool: map.tmx:"
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, NameTheLineAndWriteNothing) {
  const RefusalCase& c = GetParam();
  // Makes the scratch folder the working directory, so the bare file names given to stagetool
  // resolve there.
  StageFolder folder;
  folder.Dir().Write("map.tmx", c.map);
  // An output file that already exists shows truncation or overwriting too, not just the creation
  // of a new file.
  folder.Dir().Write("out.txt", "before");
  // Taken after both writes and before the run, so that any difference later comes from stagetool.
  const auto before = folder.Snapshot();

  const ToolRun run = Stagetool({"import", "-o", "out.txt", "map.tmx"});

  EXPECT_EQ(run.status, 2);
  // Compares the whole error output, so a second message fails the test as much as a wrong one.
  EXPECT_EQ(run.errors, "stagetool: map.tmx:" + c.errors + "\n");
  // The snapshot covers names as well as bytes, so a temporary file left behind also fails.
  EXPECT_EQ(folder.Snapshot(), before);
}

const std::string kTwoTilesets = kStageTileset + " <tileset firstgid=\"300\" source=\"other.tsx\"/>\n";
// Has the same first gid as the stage tileset but another source, so gid 50 must be refused for
// the file it comes from and not for its number.
const std::string kOtherTileset = " <tileset firstgid=\"1\" source=\"other.tsx\"/>\n";
const std::string kInfinite = R"(width="4" height="2" infinite="1")";
std::string Chunk(int x, int y, const std::string& cells) {
  return "<data encoding=\"csv\"><chunk x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\" width=\"2\" height=\"2\">\n" + cells + "\n</chunk></data>";
}

INSTANTIATE_TEST_SUITE_P(
    Maps, Refusals,
    ::testing::Values(
        RefusalCase{"FlippedTile", Tmx(Csv("50,51,0,0,\n2147483698,0,0,0")),
                    "7: flipped or rotated tile (gid 0x80000032) at 0,1: the text cannot hold it"},
        RefusalCase{"RotatedHexagonalTile", Tmx(Csv("268435506,0,0,0,\n0,0,0,0")),
                    "6: flipped or rotated tile (gid 0x10000032) at 0,0: the text cannot hold it"},
        RefusalCase{"BlackTile", Tmx(Csv("50,257,0,0,\n0,0,0,0")),
                    "6: tile 256 at 1,0 is past 255: only tiles 0 to 255 are bytes"},
        RefusalCase{"TileOfAnotherTileset", Tmx(Csv("50,0,0,0,\n300,0,0,0"), kTwoTilesets),
                    "8: tile of another tileset (gid 300) at 0,1: only stagetiles.tsx tiles are bytes"},
        RefusalCase{"NoStageTileset", Tmx(Csv("50,0,0,0,\n0,0,0,0"), kOtherTileset),
                    "6: tile of another tileset (gid 50) at 0,0: only stagetiles.tsx tiles are bytes"},
        RefusalCase{"GapInALine", Tmx(Csv("50,0,\n51,0,\n0,0,0,0")),
                    "7: stage cell at 2,0 follows an empty cell: a line of text cannot hold a gap"},
        RefusalCase{"NegativeCoordinate", Tmx(Chunk(-2, 0, "0,0,\n50,0"), kStageTileset, kInfinite),
                    "7: stage cell at a negative coordinate at -2,1: the text starts at 0,0"},
        RefusalCase{"NoStageLayer",
                    Tmx(Csv("0,0,0,0,\n0,0,0,0"), kStageTileset, R"(width="4" height="2")", "Tile Layer 1"),
                    "2: no tile layer named 'stage'"},
        RefusalCase{"UnknownEncoding", Tmx("<data encoding=\"hex\">00</data>"), "5: unknown layer data encoding 'hex'"},
        RefusalCase{"UnknownCompression", Tmx(Base64Data("lz4", "AAAA")), "5: unknown layer data compression 'lz4'"},
        RefusalCase{"CorruptBase64", Tmx(Base64Data("", "AAAA*AAA")), "6: corrupt base64 layer data"},
        RefusalCase{"Base64PaddingInside", Tmx(Base64Data("", "AA==AAAA")), "6: corrupt base64 layer data"},
        RefusalCase{"TruncatedZlib",
                    Tmx(Base64Data("zlib", Base64(Zlib(Words({50, 51, 0, 0, 0, 0, 0, 0})).substr(0, 12)))),
                    "6: corrupt zlib layer data"},
        RefusalCase{"ZlibBomb", Tmx(Base64Data("zlib", Base64(Zlib(std::string(8 << 20, '\0'))))),
                    "6: layer data of the wrong size: more than the layer's 8 cells"},
        RefusalCase{"ShortBase64", Tmx(Base64Data("", Base64(Words({50, 51, 0, 0, 0, 0, 0})))),
                    "6: layer data of the wrong size: 7 cells where the layer has 8"},
        RefusalCase{"ShortCsv", Tmx(Csv("50,51,0,0,\n0,0,0")),
                    "7: layer data of the wrong size: 7 cells where the layer has 8"},
        RefusalCase{"LongCsv", Tmx(Csv("50,51,0,0,\n0,0,0,0,\n0")),
                    "8: layer data of the wrong size: more than the layer's 8 cells"},
        RefusalCase{"CsvNotANumber", Tmx(Csv("50,x1,0,0,\n0,0,0,0")),
                    "6: CSV layer data holds 'x1', not a tile number"},
        RefusalCase{"TooFewTileElements", Tmx("<data>\n   <tile gid=\"50\"/>\n  </data>"),
                    "5: layer data of the wrong size: 1 <tile> elements where the layer has 8 cells"},
        RefusalCase{"HugeLayer",
                    Tmx(Csv("0"), kStageTileset, R"(width="100000" height="100000" infinite="0")", "stage",
                        R"(width="100000" height="100000")"),
                    "5: layer too large: 100000 x 100000 cells, where a stage holds at most 1048576 cells in all"},
        RefusalCase{"DeepXml", Tmx(Nested(200, "<g>", "</g>")), "5: elements nested too deep"},
        RefusalCase{"NotXml", "stage\r\n", "1: not well-formed XML (XML_ERROR_PARSING_TEXT)"},
        RefusalCase{"NotAMap", "<tileset/>\n", "1: not a Tiled map: no <map> element"},
        RefusalCase{"BadLineCount",
                    Tmx(Csv("0,0,0,0,\n0,0,0,0"),
                        " <properties>\n  <property name=\"lineCount\" type=\"int\" value=\"-1\"/>\n </properties>\n" +
                            kStageTileset),
                    "4: property lineCount is '-1', not a line count from 0 to 65536"},
        RefusalCase{"OverlappingChunks",
                    Tmx("<data encoding=\"csv\"><chunk x=\"0\" y=\"0\" width=\"2\" height=\"1\">\n50,51\n</chunk>\n"
                        "<chunk x=\"0\" y=\"0\" width=\"2\" height=\"1\">\n50,51\n</chunk></data>",
                        kStageTileset, kInfinite),
                    "9: two stage cells at 0,0"},
        RefusalCase{"JsonFlippedTile", Json("[50, 0, 0, 0,\n    3221225522, 0, 0, 0]"),
                    "6: flipped or rotated tile (gid 0xC0000032) at 0,1: the text cannot hold it"},
        RefusalCase{"JsonGap", Json("[50, 0, 51, 0, 0, 0, 0, 0]"),
                    "5: stage cell at 2,0 follows an empty cell: a line of text cannot hold a gap"},
        RefusalCase{"JsonNotATileNumber", Json("[50, 0, 0, 0, 0, 0, 0,\n -1]"),
                    "6: layer data holds -1, not a tile number"},
        RefusalCase{"JsonWrongSize", Json("[50, 0, 0]"),
                    "5: layer data of the wrong size: 3 cells where the layer has 8"},
        RefusalCase{"JsonUnknownEncoding", Json("\"AAAA\"", ", \"encoding\":\"base85\""),
                    "4: unknown layer data encoding 'base85'"},
        RefusalCase{"JsonCorruptZstd",
                    Json("\"KLUv/WAAA3UAACAB\"", ", \"encoding\":\"base64\", \"compression\":\"zstd\""),
                    "5: corrupt zstd layer data"},
        RefusalCase{
            "JsonNegativeChunk",
            Json("", ",\n   \"chunks\":[{\"x\":0, \"y\":-2, \"width\":2, \"height\":2,\n     \"data\":[50, 0, 0, 0]}]",
                 true),
            "6: stage cell at a negative coordinate at 0,-2: the text starts at 0,0"},
        RefusalCase{"JsonNoStageLayer", Json("[0, 0, 0, 0, 0, 0, 0, 0]", "", false, "ground"),
                    "3: no tile layer named 'stage'"},
        RefusalCase{"JsonDeep", "{\"layers\":" + Nested(100, "[", "]") + "}", "1: values nested too deep"},
        RefusalCase{"JsonNotWellFormed", "{\"layers\":[\n",
                    "2: not well-formed JSON: syntax error while parsing value - unexpected end of input; expected "
                    "'[', '{', or a literal"}),
    [](const auto& info) { return std::string(info.param.name); });

// `stage` is the exact text expected, with its CR LFs, so a missing or extra line end fails the
// case.
struct ReadCase {
  const char* name;
  std::string map;
  std::string stage;
};

class Reads : public ::testing::TestWithParam<ReadCase> {};

// With "-" as the output name the stage text arrives in `run.out`, and no file has to be read
// back. The error text is printed when the status is not 0, to show why a map was refused.
TEST_P(Reads, GiveTheStage) {
  const ReadCase& c = GetParam();
  StageFolder folder;
  folder.Dir().Write("map.tmx", c.map);
  const ToolRun run = Stagetool({"import", "-o", "-", "map.tmx"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.out, c.stage);
}

// A cell's byte is its gid less the first gid: in OtherFirstGid 101 - 50 is 51, the byte '3'. Gid
// 0 and a <tile/> without a gid are both empty cells, and those at the end of a row add nothing to
// its line. ChunkBelowTheHeight has its block in the second row of a chunk at y 2, so at y 3,
// which makes four lines from a map of height 2. In JsonEmbeddedTileset lineCount 3 outdoes the
// height of 1, and finalCrLf false drops the last line end, so three lines are joined by two CR
// LFs.
INSTANTIATE_TEST_SUITE_P(
    Maps, Reads,
    ::testing::Values(
        // No line properties: the map's height in lines, each with CR LF.
        ReadCase{"MadeInTiled", Tmx(Csv("50,51,0,0,\n52,0,0,0")), "12\r\n3\r\n"},
        ReadCase{"TileElements",
                 Tmx("<data>\n<tile gid=\"50\"/><tile/><tile/><tile/>\n<tile/><tile/><tile/><tile gid=\"0\"/></data>"),
                 "1\r\n\r\n"},
        ReadCase{"Uncompressed", Tmx(Base64Data("", Base64(Words({50, 51, 0, 0, 0, 0, 0, 0})))), "12\r\n\r\n"},
        ReadCase{"OtherFirstGid",
                 Tmx(Csv("101,102,0,0,\n0,0,0,0"), R"( <tileset firstgid="50" source="../tiles/stagetiles.tsx"/>
)"),
                 "34\r\n\r\n"},
        // A cell below the map's height still makes its line.
        ReadCase{"ChunkBelowTheHeight", Tmx(Chunk(0, 2, "0,0,\n50,0"), kStageTileset, kInfinite), "\r\n\r\n\r\n1\r\n"},
        ReadCase{
            "JsonEmbeddedTileset",
            std::string("{\"height\":1, \"tilesets\":[{\"firstgid\":7, \"name\":\"stagetiles\", \"tilecount\":272}],\n"
                        " \"layers\":[{\"type\":\"group\", \"layers\":[{\"type\":\"tilelayer\", \"name\":\"stage\",\n"
                        "  \"width\":2, \"height\":1, \"data\":[55, 56]}]}],\n"
                        " \"properties\":[{\"name\":\"finalCrLf\", \"type\":\"bool\", \"value\":false},\n"
                        "  {\"name\":\"lineCount\", \"type\":\"int\", \"value\":3}]}\n"),
            "01\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sv::testing
