// One frame of the viewer through the SDL kit with no display (SDL's
// offscreen driver), beside the floor of a frame that only clears and
// presents and a plain hand-written loop that draws the same cells.
//
// The kit presents unpaced here, so each figure is one turn of the frame
// loop without its wait: the Escape check, the clear, the scene, the
// presentation through the window surface (which the back buffer draws
// into when their layouts agree, as they do here and over X) and the
// message pump. Times are the process's CPU time per frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "app/title_scene.h"
#include "app/viewer.h"
#include "bench/bench_stage.h"
#include "bench/ratio_table.h"
#include "bench/reference_frame.h"
#include "map/map_view.h"
#include "platform/sdl/sdl_kit.h"

namespace sv::bench {

namespace {

constexpr const char* kSampleMap = "media/mapdata.txt";
// Every cell drawn: the heaviest frame a map can give.
constexpr const char* kFullMap = "full.txt";

// The viewer as the program starts it, up to its frame loop.
class Viewer {
 public:
  Viewer() : kit_(SdlKit::Pacing::Unpaced) {
    kit_.SetWindowed(true);
    kit_.SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
    if (kit_.Initialise() != 0 || !LoadSprites(kit_, state_.sprites)) throw std::runtime_error(kit_.LastError());
    state_.TitleFont = kit_.CreateFont(TitleFontSpec());
    kit_.SelectDrawTarget(kBackBuffer);
    kit_.PumpMessages();
  }

  void ShowMap(const char* path) {
    state_.scene = Scene::MapView;
    LoadMapFile(kit_, state_.map, path);
  }

  // One turn of the frame loop; without the scene, only clear and present.
  void Frame(bool drawScene) {
    benchmark::DoNotOptimize(kit_.IsKeyHeld(kKeyEscape));
    kit_.ClearScreen();
    if (drawScene) DispatchScene(kit_, state_);
    kit_.PresentFrame();
    kit_.PumpMessages();
  }

  const Canvas& BackBuffer() const { return kit_.BackBuffer(); }

 private:
  SdlKit kit_;
  ViewerState state_;
};

// The cells of a map's first 32 columns, as the chip table fills them,
// halved by hand from the images the kit loaded.
class ReferenceCells {
 public:
  explicit ReferenceCells(const char* mapPath) {
    LoadSprites(kit_, sprites_);
    MapState map;
    LoadMapFile(kit_, map, mapPath);
    for (int r = 0; r < kFrameRows; ++r) {
      const auto& row = map.MapData[static_cast<std::size_t>(r)];
      for (int c = 0; c < std::min(kFrameColumns, RowLength(map, r)); ++c) {
        const ImageHandle chip = ChipImageFor(sprites_, static_cast<unsigned char>(row[static_cast<std::size_t>(c)]));
        if (const RgbaImage* image = kit_.FindImage(chip)) {
          // Moving a cell image keeps its pixels where they are.
          images_.push_back(HalveImage(*image));
          layout_[static_cast<std::size_t>(r * kFrameColumns + c)] = images_.back().data();
        }
      }
    }
  }

  const CellLayout& Layout() const { return layout_; }

 private:
  class ImageSource : public CanvasKit {
   public:
    using CanvasKit::FindImage;
  };

  ImageSource kit_;
  SpriteSet sprites_;
  std::vector<CellImage> images_;
  CellLayout layout_{};
};

void FloorFrame(benchmark::State& state) {
  Viewer viewer;
  for (auto _ : state) viewer.Frame(false);
}

void TitleFrame(benchmark::State& state) {
  Viewer viewer;
  for (auto _ : state) viewer.Frame(true);
}

void MapViewFrame(benchmark::State& state, const char* mapPath) {
  Viewer viewer;
  viewer.ShowMap(mapPath);
  for (auto _ : state) viewer.Frame(true);
}

void ReferenceFrame(benchmark::State& state, const char* mapPath) {
  const ReferenceCells cells(mapPath);
  FrameBuffer frame(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
  for (auto _ : state) {
    DrawReferenceFrame(cells.Layout(), frame);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
  }
}

// How many pixels of the viewer's map frame differ from the reference
// loop's: 0 shows both draw the same picture.
std::size_t DifferingPixels(const char* mapPath) {
  Viewer viewer;
  viewer.ShowMap(mapPath);
  viewer.Frame(true);
  const ReferenceCells cells(mapPath);
  FrameBuffer frame(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
  DrawReferenceFrame(cells.Layout(), frame);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < frame.size(); ++i) differing += viewer.BackBuffer().Pixels()[i] != frame[i];
  return differing;
}

void Register() {
  benchmark::RegisterBenchmark("floor: clear + present", FloorFrame);
  benchmark::RegisterBenchmark("title frame", TitleFrame);
  benchmark::RegisterBenchmark("map view frame, sample stage", MapViewFrame, kSampleMap);
  benchmark::RegisterBenchmark("map view frame, every cell drawn", MapViewFrame, kFullMap);
  benchmark::RegisterBenchmark("reference loop, sample stage", ReferenceFrame, kSampleMap);
  benchmark::RegisterBenchmark("reference loop, every cell drawn", ReferenceFrame, kFullMap);
}

std::vector<Comparison> Table() {
  return {
      {"title frame", "title frame", "floor: clear + present"},
      {"map view frame, sample stage", "map view frame, sample stage", "floor: clear + present"},
      {"map view frame, sample stage", "map view frame, sample stage", "reference loop, sample stage", 1.2},
      {"map view frame, every cell drawn", "map view frame, every cell drawn", "reference loop, every cell drawn", 1.2},
  };
}

}  // namespace

}  // namespace sv::bench

int main(int argc, char** argv) {
  using namespace sv::bench;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ScratchStage stage;
  stage.WriteMap(kFullMap, sv::kMapRows, 160, "123");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("sample stage pixels differing from the reference loop",
                              std::to_string(DifferingPixels(kSampleMap)));
  benchmark::AddCustomContext("full stage pixels differing from the reference loop",
                              std::to_string(DifferingPixels(kFullMap)));
  Register();
  RatioTableReporter reporter(Table());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
