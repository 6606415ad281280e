// Hostile files through the real loaders: the map loader over files no
// editor would write and things that are not files at all, and the kit's
// image loads over missing, broken and oversized PNG files. Each must end in
// a clear result, never a crash, a hang or a huge allocation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "map/map_data.h"
#include "platform/canvas_kit.h"
#include "platform/testing/recording_kit.h"
#include "tests/support/allocation_tracker.h"
#include "tests/support/hostile_png.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/inspectable_kit.h"
#include "tests/support/map_text.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::EncodePng;
using testing::Parts;
using testing::RowText;
using testing::ScratchDir;

// --- The map file ---

constexpr int kWidth = 40;

std::string Line(int r) { return std::string(kWidth, static_cast<char>('1' + r % 3)); }

std::string TwelveLines() {
  std::string file;
  for (int r = 0; r < kMapRows; ++r) file += Line(r) + "\r\n";
  return file;
}

class HostileMapFile : public ::testing::Test {
 protected:
  HostileMapFile() { kit.fileRoot = dir.Path(); }
  std::string MapPath() const { return dir.Path() + "/media/mapdata.txt"; }

  ScratchDir dir;
  RecordingKit kit;
  MapState map;
};

TEST_F(HostileMapFile, GigabyteFileIsReadOnlyAsFarAsItsTwelveRows) {
  dir.Write("media/mapdata.txt", TwelveLines());
  ASSERT_EQ(::truncate(MapPath().c_str(), 1LL << 30), 0);  // sparse: zero bytes to 1 GiB
  const long long before = testing::BytesReadSoFar();
  ASSERT_GE(before, 0) << "no /proc/self/io";
  LoadMapData(kit, map);
  EXPECT_LT(testing::BytesReadSoFar() - before, 64 * 1024);
  for (int r = 0; r < kMapRows; ++r) EXPECT_EQ(RowText(map, r), Line(r)) << "row " << r;
  EXPECT_EQ(map.MapWidth, kWidth);
  EXPECT_EQ(kit.OpenFileCount(), 0u);
}

// Bytes first, first + 1, ... 0xFF.
std::string BytesFrom(int first) {
  std::string bytes;
  for (int b = first; b <= 0xFF; ++b) bytes += static_cast<char>(b);
  return bytes;
}

class EveryByteValue : public HostileMapFile, public ::testing::WithParamInterface<int> {};

// The bytes 0x00 to 0xFF over and over, from `first` on. Each read takes
// 255 bytes: the row ends at the zero byte among them, or is all 255 when
// the read starts at 0x01. The lead-byte pairs, lone CRs and LFs before the
// zero byte are all characters, so row r is the bytes from its first one up
// to 0xFF.
TEST_P(EveryByteValue, RowsRunFromEachReadsFirstByteToTheZeroByte) {
  const int first = GetParam();
  std::string file;
  for (int i = 0; i < 16 * 256; ++i) file += static_cast<char>((first + i) & 0xFF);
  dir.Write("media/mapdata.txt", file);
  map.ScrollColumn = 1000;
  LoadMapData(kit, map);
  for (int r = 0; r < kMapRows; ++r) {
    const int start = (first + 255 * r) & 0xFF;
    EXPECT_EQ(RowText(map, r), start == 0 ? "" : BytesFrom(start)) << "row " << r;
    const auto& row = map.MapData[static_cast<std::size_t>(r)];
    EXPECT_EQ(row[255], 0) << "row " << r;
  }
  const int width = first == 0 ? 0 : 0x100 - first;
  EXPECT_EQ(map.MapWidth, width);
  EXPECT_EQ(map.ScrollColumn, std::max(width - kViewColumns, 0));
}

INSTANTIATE_TEST_SUITE_P(HostileMapFile, EveryByteValue, ::testing::Values(0x00, 0x01, 0x80, 0xFF),
                         [](const auto& info) { return "From" + std::to_string(info.param); });

struct Unopenable {
  const char* name;
  void (*put)(const std::string& path);
  const char* reason;
};

void PrintTo(const Unopenable& c, std::ostream* os) { *os << c.name; }

void PutFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }
void PutDevice(const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }

class UnopenableMapFile : public HostileMapFile, public ::testing::WithParamInterface<Unopenable> {};

// Something that is not a file in the map's place, after a good load: the
// open fails at once (a FIFO without a writer must not hang it) and the map
// stays as it was.
TEST_P(UnopenableMapFile, OpenFailsAndTheMapStays) {
  dir.Write("media/mapdata.txt", TwelveLines());
  LoadMapData(kit, map);
  const MapState before = map;
  dir.Remove("media/mapdata.txt");
  GetParam().put(MapPath());

  LoadMapData(kit, map);
  EXPECT_EQ(map.MapData, before.MapData);
  EXPECT_EQ(map.MapWidth, kWidth);
  EXPECT_EQ(kit.LastError(), "cannot open " + MapPath() + ": " + GetParam().reason);
  EXPECT_EQ(kit.OpenFileCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(HostileMapFile, UnopenableMapFile,
                         ::testing::Values(Unopenable{"Fifo", PutFifo, "Not a regular file"},
                                           Unopenable{"Device", PutDevice, "Not a regular file"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChildLoad {
  int waitStatus = 0;
  MapState map;
  std::string error;
};

// Loads the map in a child process that holds no more rights than an
// ordinary user: root reads a file whatever its mode.
ChildLoad LoadAsOrdinaryUser(const std::string& root, const MapState& start) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  ChildLoad result;
  // The map and a message fit in the pipe's buffer: the child is not left
  // waiting for a reader.
  result.waitStatus = testing::RunAsNobody([&] {
    ::close(pipeFds[0]);
    RecordingKit kit;
    kit.fileRoot = root;
    MapState map = start;
    LoadMapData(kit, map);
    bool sent = ::write(pipeFds[1], &map, sizeof map) == static_cast<ssize_t>(sizeof map) &&
                ::write(pipeFds[1], kit.LastError().data(), kit.LastError().size()) ==
                    static_cast<ssize_t>(kit.LastError().size());
    return sent ? 0 : 1;
  });
  ::close(pipeFds[1]);
  std::string received;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipeFds[0]);
  if (received.size() >= sizeof(MapState)) {
    std::memcpy(&result.map, received.data(), sizeof(MapState));
    result.error = received.substr(sizeof(MapState));
  }
  return result;
}

TEST_F(HostileMapFile, FileWithoutReadPermissionLeavesTheMap) {
  dir.Write("media/mapdata.txt", TwelveLines());
  LoadMapData(kit, map);
  map.ScrollColumn = 30;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // the folders stay open to the child
  ASSERT_EQ(::chmod(MapPath().c_str(), 0), 0);

  ChildLoad child = LoadAsOrdinaryUser(dir.Path(), map);
  if (WIFEXITED(child.waitStatus) && WEXITSTATUS(child.waitStatus) == testing::kCannotDropRoot) {
    GTEST_SKIP() << "the child could not give up root, which reads any file";
  }
  ASSERT_TRUE(WIFEXITED(child.waitStatus) && WEXITSTATUS(child.waitStatus) == 0) << "wait status " << child.waitStatus;
  EXPECT_EQ(child.map.MapData, map.MapData);
  EXPECT_EQ(child.map.MapWidth, kWidth);
  EXPECT_EQ(child.map.ScrollColumn, kWidth - kViewColumns);
  EXPECT_EQ(child.error, "cannot open " + MapPath() + ": Permission denied");
}

// --- Sprite files ---

using InspectableKit = testing::InspectableKit;

// Rows of `width` RGBA pixels that no filter makes trivial.
std::vector<std::string> VariedRgbaRows(int width, int height) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int i = 0; i < width * 4; ++i) row += static_cast<char>((i * 37 + y * 11) & 0xFF);
    rows.push_back(row);
  }
  return rows;
}

// A character sheet as the viewer loads it: 100 x 50, two cells.
std::string GoodSheet() { return EncodePng(Parts(100, 50, 8, testing::kRgba, VariedRgbaRows(100, 50))); }

struct HostileSprite {
  const char* name;
  std::function<void(const ScratchDir&, const std::string& name)> make;
  std::string reason;
};

void PrintTo(const HostileSprite& c, std::ostream* os) { *os << c.name; }

void WriteFile(const ScratchDir& dir, const std::string& name, const std::string& bytes) { dir.Write(name, bytes); }

const HostileSprite kHostileSprites[] = {
    {"Truncated", [](const auto& d, const auto& n) { WriteFile(d, n, GoodSheet().substr(0, GoodSheet().size() / 2)); },
     "truncated file"},
    {"BadCrc", [](const auto& d, const auto& n) { WriteFile(d, n, testing::WithIdatCrcBroken(GoodSheet())); },
     "IDAT: CRC error"},
    {"Claims100000x100000",
     [](const auto& d, const auto& n) { WriteFile(d, n, testing::ClaimingSize(100000, 100000)); },
     "image too large: 100000 x 100000"},
    {"ZeroSize", [](const auto& d, const auto& n) { WriteFile(d, n, ""); }, "empty file"},
    {"TextNamedPng", [](const auto& d, const auto& n) { WriteFile(d, n, "1111\r\n2222\r\n"); }, "not a PNG file"},
    {"Folder", [](const auto& d, const auto& n) { d.MakeDir(n); }, "Is a directory"},
    {"Missing", [](const auto&, const auto&) {}, "No such file or directory"},
    // Read, a FIFO would wait for a writer that never comes.
    {"Fifo", [](const auto& d, const auto& n) { ASSERT_EQ(::mkfifo((d.Path() + "/" + n).c_str(), 0600), 0); },
     "not a regular file"},
};

class HostileSpriteFile : public ::testing::TestWithParam<HostileSprite> {
 protected:
  // The path as the viewer stores it, with a backslash, and as the error
  // names it.
  std::string Stored() const { return dir.Path() + "\\sprite.png"; }
  std::string Path() const { return dir.Path() + "/sprite.png"; }

  ScratchDir dir;
  InspectableKit kit;
};

TEST_P(HostileSpriteFile, WholeAndDividedLoadsFailWithTheFileAndReason) {
  GetParam().make(dir, "sprite.png");
  const std::string expected = "cannot load " + Path() + ": " + GetParam().reason;

  testing::ResetLargestAllocation();
  EXPECT_EQ(kit.LoadImage(Stored()), kFailed);
  EXPECT_EQ(kit.LastError(), expected);
  ImageHandle cells[10] = {};
  EXPECT_EQ(kit.LoadImageCells(Stored(), 2, 2, 1, 50, 50, cells), kFailed);
  EXPECT_EQ(kit.LastError(), expected);
  // Nothing near the claimed size (40 GB for the 100000 x 100000 file).
  EXPECT_LT(testing::LargestAllocation(), 1u << 20);
  for (ImageHandle cell : cells) EXPECT_EQ(cell, kNoImage);
}

INSTANTIATE_TEST_SUITE_P(HostileInput, HostileSpriteFile, ::testing::ValuesIn(kHostileSprites),
                         [](const auto& info) { return std::string(info.param.name); });

// Sheets that carry ancillary chunks costing far more to read than they
// weigh: each must load as the plain sheet does, its chunks skipped unread.
struct ChunkBomb {
  const char* name;
  std::function<std::string()> make;
};

void PrintTo(const ChunkBomb& c, std::ostream* os) { *os << c.name; }

// Just under libpng's own limit for one chunk, as a hostile file would be.
constexpr std::size_t kInflated = 7'900'000;
constexpr std::size_t kPlain = 512 * 1024;

std::string AfterHeader(const std::string& chunks) { return testing::WithChunksAfterHeader(GoodSheet(), chunks); }

const ChunkBomb kChunkBombs[] = {
    // 2.3 MB that once took seconds of inflating for every load.
    {"ThreeHundredCompressedTexts",
     [] { return AfterHeader(testing::Repeated(testing::CompressedTextChunk(kInflated), 300)); }},
    {"CompressedInternationalText", [] { return AfterHeader(testing::CompressedInternationalTextChunk(kInflated)); }},
    {"IccProfile", [] { return AfterHeader(testing::IccProfileChunk(kInflated)); }},
    {"PlainText", [] { return AfterHeader(testing::PlainTextChunk(kPlain)); }},
    {"SuggestedPalette", [] { return AfterHeader(testing::SuggestedPaletteChunk(kPlain)); }},
    {"Exif", [] { return AfterHeader(testing::ExifChunk(kPlain)); }},
    {"PrivateChunk", [] { return AfterHeader(testing::PrivateChunk(kPlain)); }},
    {"CompressedTextsAfterImageData",
     [] {
       return testing::WithChunksBeforeEnd(GoodSheet(), testing::Repeated(testing::CompressedTextChunk(kInflated), 3));
     }},
};

class ChunkBombSprite : public ::testing::TestWithParam<ChunkBomb> {};

TEST_P(ChunkBombSprite, LoadsLikeThePlainSheetWithoutReadingTheChunks) {
  ScratchDir dir;
  dir.Write("plain.png", GoodSheet());
  dir.Write("sprite.png", GetParam().make());
  InspectableKit kit;
  const ImageHandle plain = kit.LoadImage(dir.Path() + "/plain.png");
  ASSERT_NE(plain, kFailed) << kit.LastError();

  testing::ResetLargestAllocation();
  const ImageHandle whole = kit.LoadImage(dir.Path() + "/sprite.png");
  ImageHandle cells[10] = {};
  const int divided = kit.LoadImageCells(dir.Path() + "/sprite.png", 2, 2, 1, 50, 50, cells);
  // The sheet's own pixels are 20 KB; a chunk read or inflated would be
  // half a megabyte or more.
  EXPECT_LT(testing::LargestAllocation(), 128u * 1024);
  ASSERT_NE(whole, kFailed) << kit.LastError();
  EXPECT_EQ(kit.FindImage(whole)->pixels, kit.FindImage(plain)->pixels);
  EXPECT_EQ(divided, 0) << kit.LastError();
}

INSTANTIATE_TEST_SUITE_P(HostileInput, ChunkBombSprite, ::testing::ValuesIn(kChunkBombs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sv
