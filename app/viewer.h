// One run of the viewer: its process-wide state, start-up, the frame loop
// and the way out.
#pragma once

#include <functional>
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

// What a run of the viewer may do otherwise than stageview does. The
// defaults are stageview.
struct ViewerOptions {
  // Names the program in its error lines.
  const char* programName = "stageview";
  // Reads the map: when the title hands over, on each Z in the map view,
  // and before the first frame of a run that starts in the map view.
  MapLoader loadMap = LoadMapData;
  // The map view from the first frame on, with no title scene.
  bool startInMapView = false;
  // Runs at the start of each frame, before Escape is looked at: a chance
  // to change the state from outside, such as a reload, in time for the
  // frame to show it.
  std::function<void(Kit&, ViewerState&)> beforeEachFrame;
  // Draws over each frame's scene before it is shown. True while it wants
  // the next frame drawn as well (something that changes by the frame, such
  // as a passing mark), which keeps the loop from sleeping.
  std::function<bool(Kit&, ViewerState&)> drawOver;
};

// Opens the window, loads the sprites and the title font, runs the frame
// loop until Escape or a closed window. 0 then; -1 when start-up fails, with
// one line on `errors` saying why.
int RunViewer(Kit& kit, ViewerState& state, std::ostream& errors, const ViewerOptions& options = {});

// Runs the current scene's frame.
void DispatchScene(Kit& kit, ViewerState& state, const MapLoader& loadMap = LoadMapData);

}  // namespace sv
