// Maps within import's size limit whose shape once cost far more than
// their stage layer: each is read, or refused with the line it is about,
// status 2 and nothing written, while the reader holds no more memory than
// a small multiple of what the sample stage's map takes.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/allocation_tracker.h"
#include "tests/tiled/map_fixtures.h"
#include "tests/tiled/stage_table.h"
#include "tiled/map_reader.h"
#include "tiled/tmx_writer.h"

namespace sv::testing {
namespace {

// Found by argument lookup for the cases declared here.
using ::sv::testing::PrintTo;

// What the costly maps are made of, in bytes: large enough that a tree of
// the document, or work per element that grows with the elements before
// it, is far past the bound (they cost as much at the 32 MiB limit: see
// scripts/bench.sh tiled).
constexpr std::size_t kCostlyBytes = 8u << 20;
// The reader may hold this many times what the sample map's read holds.
constexpr std::size_t kPeakRatio = 4;

std::string Repeated(const std::string& piece, const std::string& separator = ",") {
  std::string text;
  text.reserve(kCostlyBytes + piece.size());
  while (text.size() < kCostlyBytes) text += (text.empty() ? "" : separator) + piece;
  return text;
}

// A JSON map whose stage layer holds "12\r\n3\r\n", with `extra` members
// in the map before its own, and its lists as given.
std::string JsonMap(const std::string& extra,
                    const std::string& tilesets = R"({"firstgid":1, "source":"stagetiles.tsx"})",
                    const std::string& layersBefore = "", const std::string& properties = "") {
  return "{" + extra + R"("height":2, "width":4, "infinite":false, "properties":[)" + properties +
         "],\n \"tilesets\":[" + tilesets + "],\n \"layers\":[" + layersBefore +
         R"({"type":"tilelayer", "name":"stage", "width":4, "height":2, "data":[50, 51, 0, 0, 52, 0, 0, 0]}]})" + "\n";
}

// An infinite JSON map whose stage layer has `chunks`.
std::string JsonChunks(const std::string& chunks) {
  return R"({"height":2, "width":4, "infinite":true, "tilesets":[{"firstgid":1, "source":"stagetiles.tsx"}],)"
         "\n \"layers\":[{\"type\":\"tilelayer\", \"name\":\"stage\", \"width\":4, \"height\":2, \"chunks\":[" +
         chunks + "]}]}\n";
}

std::string TmxChunk(const std::string& x, const std::string& y) {
  return R"(<data encoding="csv"><chunk x=")" + x + "\" y=\"" + y +
         "\" width=\"2\" height=\"2\">\n0,50,\n0,0\n</chunk></data>";
}

std::string ManyAttributes() {
  std::string attributes;
  for (int i = 0; attributes.size() < 850000; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
  return "<?xml version=\"1.0\"?>\n<map" + attributes + ">\n</map>\n";
}

struct CostlyCase {
  const char* name;
  std::string (*map)();  // made when the case runs: each is megabytes
  std::string stage;     // what import gives, when it reads the map
  std::string errors;    // else what it says after "stagetool: map.tmx:"
};

// The bytes the reader holds at most while it reads `map`.
std::size_t ReadPeak(const std::string& map) {
  StageLines lines;
  MapError error;
  ResetPeakAllocatedBytes();
  ReadStageMap(map, lines, error);
  return PeakAllocatedBytes();
}

std::size_t SampleMapPeak() {
  std::ifstream in(std::string(STAGEVIEW_MEDIA_DIR) + "/mapdata.txt", std::ios::binary);
  const std::string sample{std::istreambuf_iterator<char>(in), {}};
  static const std::size_t peak = ReadPeak(WriteStageTmx(SplitStageLines(sample)));
  return peak;
}

class CostlyMaps : public ::testing::TestWithParam<CostlyCase> {};

TEST_P(CostlyMaps, AreReadOrRefusedInBoundedMemory) {
  const CostlyCase& c = GetParam();
  const std::string map = c.map();
  ASSERT_GT(SampleMapPeak(), 0u);
  const std::size_t peak = ReadPeak(map);
  EXPECT_LE(peak, kPeakRatio * SampleMapPeak()) << "peak " << peak << " bytes, the sample map's " << SampleMapPeak();

  StageFolder folder;
  folder.Dir().Write("map.tmx", map);
  folder.Dir().Write("out.txt", "before");
  const auto before = folder.Snapshot();
  const ToolRun run = Stagetool({"import", "-o", c.errors.empty() ? "-" : "out.txt", "map.tmx"});
  if (c.errors.empty()) {
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.out, c.stage);
    return;
  }
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.errors, "stagetool: map.tmx:" + c.errors + "\n");
  EXPECT_EQ(folder.Snapshot(), before);
}

const std::string kRead = "12\r\n3\r\n";
const std::string kTileset = R"({"firstgid":1, "source":"stagetiles.tsx"})";
const std::string kNoValue =
    "more than 16384 bytes of brackets, commas and white space without a value: not a Tiled map";

INSTANTIATE_TEST_SUITE_P(
    Maps, CostlyMaps,
    ::testing::Values(
        CostlyCase{"JsonEmptyObjectsBesideTheMap", [] { return JsonMap("\"x\":[" + Repeated("{}") + "],\n"); }, "",
                   "1: " + kNoValue},
        CostlyCase{"JsonArraysBesideTheMap", [] { return JsonMap("\"x\":[" + Repeated("[]") + "],\n"); }, "",
                   "1: " + kNoValue},
        CostlyCase{"JsonEmptyObjectsAsLayerData", [] { return Json("[" + Repeated("{}") + "]"); }, "",
                   "5: " + kNoValue},
        CostlyCase{"JsonPropertiesAsTiledWritesThem",
                   [] { return JsonMap("", kTileset, "", Repeated(R"({"name":"p", "type":"string", "value":""})")); },
                   kRead, ""},
        CostlyCase{"JsonTilesets", [] { return JsonMap("", kTileset + "," + Repeated(R"({"firstgid":300})")); }, kRead,
                   ""},
        CostlyCase{"JsonLayersBeforeTheStage",
                   [] { return JsonMap("", kTileset, Repeated(R"({"type":"group", "layers":[{"name":"x"}]})") + ","); },
                   kRead, ""},
        CostlyCase{"JsonEmptyChunksAsTiledWritesThem",
                   [] { return JsonChunks(Repeated(R"({"data":[],"height":0,"width":0,"x":0,"y":0})")); }, "\r\n\r\n",
                   ""},
        CostlyCase{"JsonNumberPastADouble",
                   [] { return std::string("{\"height\":2,\n \"width\":1e400, \"layers\":[]}\n"); }, "",
                   "2: not well-formed JSON: number overflow parsing '1e400'"},
        CostlyCase{"JsonChunkAtTheLargestY",
                   [] {
                     return (JsonChunks(
                         R"({"x":0, "y":9223372036854775807, "width":2, "height":2, "data":[0, 0, 50, 0]})"));
                   },
                   "",
                   "2: stage cell at 0,9223372036854775808 is past the largest stage (65536 cells a line, 65536 "
                   "lines)"},
        CostlyCase{"TmxChunkAtTheLargestX",
                   [] {
                     return (Tmx(TmxChunk("9223372036854775807", "0"), kStageTileset,
                                 R"(width="4" height="2" infinite="1")"));
                   },
                   "",
                   "6: stage cell at 9223372036854775808,0 is past the largest stage (65536 cells a line, 65536 "
                   "lines)"},
        CostlyCase{"TmxManyAttributes", [] { return (ManyAttributes()); }, "", "2: <map> has more than 64 attributes"},
        CostlyCase{"TmxEmptyElementsUnderTheMap", [] { return (Tmx(Repeated("<a/>", ""))); }, "",
                   "5: more than 1114112 elements, more than a stage map has"},
        CostlyCase{"TmxEmptyElementsOnTheirOwnLines", [] { return (Tmx(Repeated("<a/>", "\n"))); }, "",
                   "1114114: more than 1114112 elements, more than a stage map has"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sv::testing
