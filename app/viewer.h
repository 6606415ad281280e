// One run of the viewer: its process-wide state, start-up, the frame loop
// and the way out.
#pragma once

#include <iosfwd>

#include "map/map_data.h"
#include "platform/kit.h"
#include "sprites/sprite_set.h"

namespace sv {

enum class Scene { Title = 0, MapView = 1 };

inline constexpr int kScreenWidth = 800;
inline constexpr int kScreenHeight = 300;

struct ViewerState {
  Scene scene = Scene::Title;
  bool StartKeyLatch = false;
  FontHandle TitleFont = 0;
  SpriteSet sprites;
  MapState map;
};

// Opens the window, loads the sprites and the title font, runs the frame
// loop until Escape or a closed window. 0 then; -1 when start-up fails, with
// one line on `errors` saying why.
int RunViewer(Kit& kit, ViewerState& state, std::ostream& errors);

// Runs the current scene's frame.
void DispatchScene(Kit& kit, ViewerState& state);

}  // namespace sv
