// stagetool view's window over the SDL kit: one of any number that may run.
#include "tools/stage_window/stage_view.h"

#include <functional>
#include <iostream>
#include <utility>

#include "platform/sdl/sdl_kit.h"
#include "tools/stage_window/view_session.h"

namespace sv {

int RunStageView(const ViewOptions& options, std::ostream& errors) {
  SdlKit kit;
  // Any number of these may run, beside stageview too: each shows the file
  // it was given.
  kit.SetSingleInstance(false);
  return RunStageViewOn(kit, options, std::cout, errors,
                        [&](int fd, std::function<bool()> takeNews) { kit.WakeOnReadable(fd, std::move(takeNews)); });
}

}  // namespace sv
