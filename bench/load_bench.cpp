// The loads: LoadMapData of a full map file (twelve rows of 255 columns)
// against the floor of opening, reading and closing the same file with
// plain system calls, and LoadSprites against plain reads of its six
// files. Times are the process's CPU time per load, user and system.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <string>

#include "bench/bench_stage.h"
#include "bench/ratio_table.h"
#include "map/map_data.h"
#include "platform/canvas_kit.h"
#include "sprites/sprite_set.h"

namespace sv::bench {

namespace {

constexpr int kFullWidth = 255;
constexpr const char* kMapFile = "media/mapdata.txt";
constexpr std::array<const char*, 6> kSpriteFiles = {
    "media/smp2_chara01.png", "media/smp2_block.png", "media/smp2_chara02.png",
    "media/smp2_chara03.png", "media/smp2_knife.png", "media/smp2_bullet.png",
};

// Opens, reads to the end in pages and closes: all any loader must do.
void ReadWhole(const char* path) {
  std::array<char, 4096> page;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (::read(fd, page.data(), page.size()) > 0) benchmark::DoNotOptimize(page.data());
  ::close(fd);
}

void MapFileFloor(benchmark::State& state) {
  for (auto _ : state) ReadWhole(kMapFile);
}

void LoadFullMap(benchmark::State& state) {
  CanvasKit kit;
  MapState map;
  for (auto _ : state) {
    LoadMapData(kit, map);
    benchmark::DoNotOptimize(map.MapWidth);
  }
  if (map.MapWidth != kFullWidth) state.SkipWithError("the map did not load in full");
}

void SpriteFilesFloor(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* path : kSpriteFiles) ReadWhole(path);
  }
}

// The kit's End releases the images, so every load starts from none.
void LoadSpriteSet(benchmark::State& state) {
  CanvasKit kit;
  for (auto _ : state) {
    SpriteSet sprites;
    if (!LoadSprites(kit, sprites)) state.SkipWithError(kit.LastError().c_str());
    kit.End();
  }
}

std::vector<Comparison> Table() {
  return {
      {"LoadMapData, 12 × 255", "LoadMapData, 12 × 255", "open + read + close", 1.5},
      {"LoadSprites (and release)", "LoadSprites (and release)", "open + read + close of the six files"},
  };
}

}  // namespace

}  // namespace sv::bench

int main(int argc, char** argv) {
  using namespace sv::bench;
  ScratchStage stage;
  stage.WriteMap(kMapFile, sv::kMapRows, kFullWidth, "0123");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RegisterBenchmark("open + read + close", MapFileFloor);
  benchmark::RegisterBenchmark("LoadMapData, 12 × 255", LoadFullMap);
  benchmark::RegisterBenchmark("open + read + close of the six files", SpriteFilesFloor);
  benchmark::RegisterBenchmark("LoadSprites (and release)", LoadSpriteSet);
  RatioTableReporter reporter(Table());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
