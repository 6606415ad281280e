// The title screen is drawn before input is looked at, so the frame that
// sees Z still shows the title and the map is read for the next frame.
#include "app/title_scene.h"

namespace sv {

FontSpec TitleFontSpec() {
  FontSpec spec;
  spec.face = "メイリオ";
  spec.size = 42;
  spec.thickness = -1;
  spec.fontType = 2;
  spec.charset = -1;
  spec.edgeSize = -1;
  spec.italic = false;
  spec.reuse = -1;
  return spec;
}

void RunTitleScene(Kit& kit, ViewerState& state, const MapLoader& loadMap) {
  // The box reaches y 600, past the screen: the kit clips it.
  kit.FillBox(0, 0, 800, 600, kit.MakeColour(255, 255, 255), true);
  kit.DrawText(100, 80, "Zキーでスタート", kit.MakeColour(255, 0, 255), state.TitleFont, 0, false);
  kit.DrawText(100, 140, "カーソルキーで左右に移動", kit.MakeColour(0, 0, 0), state.TitleFont, 0, false);
  const std::uint32_t pad = kit.PollPad(kPadKeyboardAndFirstController);
  if (!(pad & kPadButton1)) {
    state.StartKeyLatch = false;
  } else if (!state.StartKeyLatch) {
    state.StartKeyLatch = true;
    state.scene = Scene::MapView;
    loadMap(kit, state.map);
  }
}

}  // namespace sv
