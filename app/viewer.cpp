// Start-up, the frame loop and shutdown. All timing is counted in frames;
// the kit's presentation sets the pace.
#include "app/viewer.h"

#include <ostream>

#include "app/title_scene.h"
#include "map/map_view.h"

namespace sv {

namespace {

int FailStartup(Kit& kit, std::ostream& errors) {
  errors << "stageview: " << kit.LastError() << '\n';
  return -1;
}

void RunFrameLoop(Kit& kit, ViewerState& state) {
  for (;;) {
    // The frame that sees Escape is not drawn: the last one stays up.
    if (kit.IsKeyHeld(kKeyEscape)) return;
    kit.ClearScreen();
    DispatchScene(kit, state);
    kit.PresentFrame();
    if (kit.PumpMessages() != 0) return;
  }
}

}  // namespace

void DispatchScene(Kit& kit, ViewerState& state) {
  switch (state.scene) {
    case Scene::Title:
      RunTitleScene(kit, state);
      break;
    case Scene::MapView:
      RunMapViewScene(kit, state.map, state.sprites, state.StartKeyLatch);
      break;
  }
}

int RunViewer(Kit& kit, ViewerState& state, std::ostream& errors) {
  kit.SetWindowed(true);
  kit.SetScreenMode(kScreenWidth, kScreenHeight, 32, 60);
  if (kit.Initialise() == kFailed) return FailStartup(kit, errors);
  if (!LoadSprites(kit, state.sprites)) return FailStartup(kit, errors);
  state.TitleFont = kit.CreateFont(TitleFontSpec());
  kit.SelectDrawTarget(kBackBuffer);
  if (kit.PumpMessages() == 0) RunFrameLoop(kit, state);
  kit.WaitForKey();
  kit.End();
  return 0;
}

}  // namespace sv
