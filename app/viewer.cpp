// Start-up, the frame loop and shutdown. All timing is counted in frames;
// the kit's presentation sets the pace. While nothing is held and nothing
// changes, the loop sleeps in the kit instead of drawing the same picture
// again, and counts the frames it did not draw.
#include "app/viewer.h"

#include <cstdint>
#include <ostream>

#include "app/title_scene.h"
#include "map/map_view.h"

namespace sv {

namespace {

int FailStartup(Kit& kit, const ViewerOptions& options, std::ostream& errors) {
  errors << options.programName << ": " << kit.LastError() << '\n';
  return -1;
}

// What a frame can change besides the StepCounter.
struct FrameOutcome {
  Scene scene;
  bool latch;
  int scrollColumn;
  int mapWidth;
  bool operator==(const FrameOutcome&) const = default;
};

FrameOutcome OutcomeOf(const ViewerState& state) {
  return {state.scene, state.StartKeyLatch, state.map.ScrollColumn, state.map.MapWidth};
}

// After a frame that changed nothing, with button 1 up (the latch clear),
// every frame that polls no input changes nothing either and draws the same
// picture again: the kit may sleep through them.
bool OnlyIdleFramesFollow(const FrameOutcome& before, const FrameOutcome& after) {
  return before == after && !after.latch;
}

// The frames not drawn while the kit slept, each one that polled nothing.
void RunIdleFrames(ViewerState& state, std::int64_t frames) {
  if (state.scene == Scene::MapView) RunIdleMapViewFrames(state.map, frames);
}

void RunFrameLoop(Kit& kit, ViewerState& state, const ViewerOptions& options) {
  for (;;) {
    if (options.beforeEachFrame) options.beforeEachFrame(kit, state);
    // The frame that sees Escape is not drawn: the last one stays up.
    if (kit.IsKeyHeld(kKeyEscape)) return;
    const FrameOutcome before = OutcomeOf(state);
    kit.ClearScreen();
    DispatchScene(kit, state, options.loadMap);
    const bool changing = options.drawOver && options.drawOver(kit, state);
    kit.PresentFrame();
    if (kit.PumpMessages() != 0) return;
    if (!changing && OnlyIdleFramesFollow(before, OutcomeOf(state))) {
      const std::int64_t idleFrames = kit.WaitForInput();
      if (idleFrames < 0) return;
      RunIdleFrames(state, idleFrames);
    }
  }
}

}  // namespace

void DispatchScene(Kit& kit, ViewerState& state, const MapLoader& loadMap) {
  switch (state.scene) {
    case Scene::Title:
      RunTitleScene(kit, state, loadMap);
      break;
    case Scene::MapView:
      RunMapViewScene(kit, state.map, state.sprites, state.StartKeyLatch, loadMap);
      break;
  }
}

int RunViewer(Kit& kit, ViewerState& state, std::ostream& errors, const ViewerOptions& options) {
  kit.SetWindowed(true);
  kit.SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
  if (kit.Initialise() == kFailed) return FailStartup(kit, options, errors);
  if (!LoadSprites(kit, state.sprites)) return FailStartup(kit, options, errors);
  state.TitleFont = kit.CreateFont(TitleFontSpec());
  kit.SelectDrawTarget(kBackBuffer);
  if (options.startInMapView) {
    state.scene = Scene::MapView;
    options.loadMap(kit, state.map);
  }
  if (kit.PumpMessages() == 0) RunFrameLoop(kit, state, options);
  kit.WaitForKey();
  kit.End();
  return 0;
}

}  // namespace sv
