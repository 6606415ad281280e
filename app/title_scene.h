// The title scene: a white screen with two lines of text, left on Z.
#pragma once

#include "app/viewer.h"

namespace sv {

// The title font's face and parameters.
FontSpec TitleFontSpec();

// One title frame: draw, then on a new press of button 1 switch to the map
// view and read the map with `loadMap`.
void RunTitleScene(Kit& kit, ViewerState& state, const MapLoader& loadMap = LoadMapData);

}  // namespace sv
