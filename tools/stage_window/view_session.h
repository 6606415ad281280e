// stagetool view's window on any kit: the viewer started in the map view on
// one file, the click that maps a cell back to the file, the wheel, the
// caption. No SDL here: tests run it through the test backend.
#pragma once

#include <functional>
#include <iosfwd>

#include "platform/kit.h"
#include "tools/stage_window/goto_service.h"
#include "tools/stage_window/stage_view.h"

namespace sv {

// RunStageView's window on any kit: clicks go to `out`; `wakeOn` adds a
// descriptor to the kit's wait (the watch's, the socket's, the editor's
// reaper's).
int RunStageViewOn(Kit& kit, const ViewOptions& options, std::ostream& out, std::ostream& errors, const WakeOn& wakeOn);

}  // namespace sv
