// The stageview program with one sprite file missing or replaced by a
// hostile one: it must end at start with status 255 and exactly one line on
// stderr naming the file and the reason, never crash or hang. Each reason
// once through the real program; the reasons in full are the kit's tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/png_image.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_png.h"
#include "tests/support/viewer_scratch.h"
#include "tools/png_file.h"

namespace sv {
namespace {

namespace fs = std::filesystem;

constexpr e2e::milliseconds kExitDeadline{30000};

void Replace(const std::string& path, const std::string& bytes) {
  fs::remove(path);
  std::ofstream(path, std::ios::binary) << bytes;
}

struct HostileSprite {
  const char* name;
  const char* file;
  std::function<void(const std::string& path)> spoil;
  const char* reason;
};

void PrintTo(const HostileSprite& c, std::ostream* os) { *os << c.name; }

const HostileSprite kCases[] = {
    {"TruncatedSheet", "smp2_chara01.png",
     [](const std::string& path) { Replace(path, e2e::ReadWholeFile(path).substr(0, fs::file_size(path) / 2)); },
     "truncated file"},
    {"BadCrc", "smp2_block.png",
     [](const std::string& path) { Replace(path, testing::WithIdatCrcBroken(e2e::ReadWholeFile(path))); },
     "IDAT: CRC error"},
    {"Claims100000x100000", "smp2_chara02.png",
     [](const std::string& path) { Replace(path, testing::ClaimingSize(100000, 100000)); },
     "image too large: 100000 x 100000"},
    {"ZeroSize", "smp2_chara03.png", [](const std::string& path) { Replace(path, ""); }, "empty file"},
    {"TextNamedPng", "smp2_knife.png", [](const std::string& path) { Replace(path, "1111\r\n2222\r\n"); },
     "not a PNG file"},
    {"Folder", "smp2_bullet.png",
     [](const std::string& path) {
       fs::remove(path);
       fs::create_directory(path);
     },
     "Is a directory"},
    {"Missing", "smp2_knife.png", [](const std::string& path) { fs::remove(path); }, "No such file or directory"},
    // A sound 50 x 50 PNG: too narrow for the sheet's second cell.
    {"SheetOneCellWide", "smp2_chara02.png",
     [](const std::string& path) {
       std::string error;
       if (!WritePngFile(path, RgbaImage{50, 50, std::vector<std::uint32_t>(50 * 50, 0xFF3464D2u), true}, error))
         throw std::runtime_error(error);
     },
     "image too small for 2 cells of 50 x 50"},
};

class HostileSpriteRun : public ::testing::TestWithParam<HostileSprite> {};

TEST_P(HostileSpriteRun, EndsWithStatus255AndOneLineNamingFileAndReason) {
  testing::ViewerScratch scratch;
  GetParam().spoil(scratch.MediaFile(GetParam().file));

  e2e::ChildProcess viewer(scratch.Launch({STAGEVIEW_BINARY}));
  EXPECT_EQ(viewer.WaitForExit(kExitDeadline), 255);
  EXPECT_EQ(e2e::ReadWholeFile(scratch.StderrPath()),
            std::string("stageview: cannot load media/") + GetParam().file + ": " + GetParam().reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Sprites, HostileSpriteRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sv
