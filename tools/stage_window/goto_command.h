// stagetool view --goto: shows a place of a file in the views of it that
// run already, or starts one there.
#pragma once

#include <iosfwd>

#include "tools/stage_window/stage_view.h"

namespace sv {

// Sends options.goTo to every view of options.mapPath that this user runs
// (the same file however named: the same device and inode), and returns 0
// once one has shown it. With none running, starts stagetool-view there in
// the background, in a session of its own, and returns 0 once its window
// is up, or the status it ended with (-1 when it could not start). 2, with
// one line on `errors`, when the file or the runtime folder cannot be had,
// or when no view showed it and one was too busy to answer: that one may
// be of the file, and a second view of it is never started.
int GoToInRunningViews(const ViewOptions& options, std::ostream& errors);

}  // namespace sv
