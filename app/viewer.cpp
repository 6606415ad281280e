// Start-up, the frame loop and shutdown. All timing is counted in frames;
// the kit's presentation sets the pace.
#include "app/viewer.h"

#include <ostream>

#include "app/title_scene.h"
#include "map/map_view.h"

namespace sv {

namespace {

int FailStartup(Kit& kit, const ViewerOptions& options, std::ostream& errors) {
  errors << options.programName << ": " << kit.LastError() << '\n';
  return -1;
}

void RunFrameLoop(Kit& kit, ViewerState& state, const ViewerOptions& options) {
  for (;;) {
    if (options.beforeEachFrame) options.beforeEachFrame(kit, state);
    // The frame that sees Escape is not drawn: the last one stays up.
    if (kit.IsKeyHeld(kKeyEscape)) return;
    kit.ClearScreen();
    DispatchScene(kit, state, options.loadMap);
    kit.PresentFrame();
    if (kit.PumpMessages() != 0) return;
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
