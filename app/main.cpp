// stageview: a viewer for the stage map in media/mapdata.txt. It takes no
// options; it runs in the folder that holds media/.
#include <iostream>

#include "app/viewer.h"
#include "platform/sdl/sdl_kit.h"

int main() {
  sv::SdlKit kit;
  sv::ViewerState state;
  return sv::RunViewer(kit, state, std::cerr);
}
