// What Tiled's own programs make of exported stages: tiled re-saves them
// unchanged and converts them into every layer encoding and its JSON
// format, which import reads back; tmxrasterizer draws what the viewer
// draws.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/png_image.h"
#include "tests/support/child_process.h"
#include "tests/support/map_text.h"
#include "tests/support/tiled_home.h"
#include "tests/tiled/stage_table.h"

namespace sv::testing {
namespace {

// Found by argument lookup for the cases declared here.
using ::sv::testing::PrintTo;

namespace fs = std::filesystem;

// Runs in a stage folder; Tiled's settings go to a scratch home of its own.
class TiledPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TiledInstalled())
      GTEST_SKIP() << "Tiled is not installed (scripts/setup.sh installs it): its programs are not tried";
  }

  // Runs a Tiled program; fails the test unless it ends with status 0.
  void Run(const std::vector<std::string>& argv) const {
    const TiledResult run = home_.Run(argv);
    EXPECT_EQ(run.status, 0) << argv[0] << " " << argv.back() << ": " << run.output;
  }

  void Export(const std::string& bytes) const {
    folder_.Dir().Write("stage.txt", bytes);
    const ToolRun run = Stagetool({"export", "stage.txt"});
    ASSERT_EQ(run.status, 0) << run.errors;
  }

  // import's reading of `map`.
  static std::string Import(const std::string& map) {
    const ToolRun run = Stagetool({"import", "-o", "-", map});
    EXPECT_EQ(run.status, 0) << run.errors;
    return run.out;
  }

  StageFolder folder_;
  TiledHome home_;
};

class EveryStage : public TiledPrograms, public ::testing::WithParamInterface<StageCase> {};

// Tiled reads the map and writes it back without a byte changed: the map
// is laid out as Tiled itself lays it out.
TEST_P(EveryStage, TiledResavesTheMapUnchanged) {
  Export(GetParam().bytes);
  Run({"tiled", "--export-map", "tmx", "stage.tmx", "resaved.tmx"});
  EXPECT_EQ(FileBytes("resaved.tmx"), FileBytes("stage.tmx"));
}

RgbaImage ReadPicture(const std::string& path) {
  std::string error;
  std::optional<RgbaImage> image = ReadPngFile(path, error);
  EXPECT_TRUE(image) << path << ": " << error;
  return image.value_or(RgbaImage{});
}

// The stages whose rows are their lines.
std::vector<StageCase> RowRuleStages() {
  std::vector<StageCase> stages;
  for (const StageCase& c : StageTable())
    if (c.rowsFollowLines) stages.push_back(c);
  return stages;
}

class RowRuleStage : public TiledPrograms, public ::testing::WithParamInterface<StageCase> {};

// tmxrasterizer's picture, cut to the viewer's columns and twelve rows, is
// the picture render draws, pixel for pixel.
TEST_P(RowRuleStage, RasterizerDrawsWhatTheViewerDraws) {
  Export(GetParam().bytes);
  ASSERT_EQ(Stagetool({"render", "-o", "viewer.png", "stage.txt"}).status, 0);
  Run({"tmxrasterizer", "stage.tmx", "tiled.png"});

  const RgbaImage viewer = ReadPicture("viewer.png");
  const RgbaImage tiled = ReadPicture("tiled.png");
  ASSERT_GE(tiled.width, viewer.width);
  ASSERT_GE(tiled.height, viewer.height);
  int differ = 0;
  for (int y = 0; y < viewer.height; ++y)
    for (int x = 0; x < viewer.width; ++x) differ += tiled.At(x, y) != viewer.At(x, y);
  EXPECT_EQ(differ, 0) << "of " << viewer.width << " x " << viewer.height;
}

INSTANTIATE_TEST_SUITE_P(Stages, EveryStage, ::testing::ValuesIn(StageTable()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Stages, RowRuleStage, ::testing::ValuesIn(RowRuleStages()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiledPrograms, TiledResavesTheTilesetUnchanged) {
  Export("1");
  Run({"tiled", "--export-tileset", "tsx", "stagetiles.tsx", "resaved.tsx"});
  EXPECT_EQ(FileBytes("resaved.tsx"), FileBytes("stagetiles.tsx"));
}

// Tiled's writer in every layer data format: see the extension's own comment.
constexpr const char* kReencodeExtensionFile = STAGEVIEW_SOURCE_DIR "/tests/support/tiled_reencode.js";

struct EncodingCase {
  const char* name;  // the extension's format name past "re-"
  // How the TMX and the JSON Tiled writes say it.
  const char* tmxData;
  const char* jsonData;
  bool infinite;
};

class Encodings : public TiledPrograms, public ::testing::WithParamInterface<EncodingCase> {
 protected:
  void SetUp() override {
    TiledPrograms::SetUp();
    home_.Dir().Write(".config/tiled/extensions/reencode.js", e2e::ReadWholeFile(kReencodeExtensionFile));
  }
};

// A stage over several 16 x 16 chunks, with every byte value, ragged lines
// and no final CR LF.
std::string ChunkyStage() {
  std::string everyByte;
  for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < everyByte.size(); at += 40) lines.push_back(everyByte.substr(at, 40));
  for (int i = 0; i < 14; ++i) lines.push_back(Digits(i * 3));
  return Lines(lines) + "end";
}

TEST_P(Encodings, TiledConvertsAndImportReadsBack) {
  const EncodingCase& c = GetParam();
  const std::string stage = ChunkyStage();
  Export(stage);
  const std::string source = std::string("stage.re-") + c.name;
  fs::copy_file("stage.tmx", source);

  Run({"tiled", "--export-map", "tmx", source, "converted.tmx"});
  const std::string tmx = FileBytes("converted.tmx");
  EXPECT_NE(tmx.find(c.tmxData), std::string::npos) << tmx.substr(0, 800);
  EXPECT_EQ(tmx.find("<chunk ") != std::string::npos, c.infinite);
  EXPECT_EQ(Import("converted.tmx"), stage);

  Run({"tiled", "--export-map", "json", source, "converted.json"});
  const std::string json = FileBytes("converted.json");
  EXPECT_NE(json.find(c.jsonData), std::string::npos) << json.substr(0, 800);
  EXPECT_EQ(json.find("\"chunks\":") != std::string::npos, c.infinite);
  EXPECT_EQ(Import("converted.json"), stage);
}

INSTANTIATE_TEST_SUITE_P(
    Tiled, Encodings,
    ::testing::Values(
        EncodingCase{"csv", "<data encoding=\"csv\">", "\"data\":[", false},
        EncodingCase{"xml", "<data>\n   <tile gid=", "\"data\":[", false},
        EncodingCase{"base64", "<data encoding=\"base64\">", "\"encoding\":\"base64\"", false},
        EncodingCase{"zlib", "<data encoding=\"base64\" compression=\"zlib\">", "\"compression\":\"zlib\"", false},
        EncodingCase{"gzip", "<data encoding=\"base64\" compression=\"gzip\">", "\"compression\":\"gzip\"", false},
        EncodingCase{"zstd", "<data encoding=\"base64\" compression=\"zstd\">", "\"compression\":\"zstd\"", false},
        EncodingCase{"csv-inf", "<data encoding=\"csv\">", "\"data\":[", true},
        EncodingCase{"xml-inf", "<data>\n   <chunk", "\"data\":[", true},
        EncodingCase{"base64-inf", "<data encoding=\"base64\">", "\"encoding\":\"base64\"", true},
        EncodingCase{"zlib-inf", "<data encoding=\"base64\" compression=\"zlib\">", "\"compression\":\"zlib\"", true},
        EncodingCase{"gzip-inf", "<data encoding=\"base64\" compression=\"gzip\">", "\"compression\":\"gzip\"", true},
        EncodingCase{"zstd-inf", "<data encoding=\"base64\" compression=\"zstd\">", "\"compression\":\"zstd\"", true}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace sv::testing
