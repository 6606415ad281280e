// Starting view's window program. The window needs SDL and the libraries it
// loads, which check, render and init do without: stagetool hands view over
// to a program of its own, so that their start-up and memory stay small.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/stage_window/stage_view.h"

namespace sv {

// Replaces this process with stagetool-view running `options` (the same
// process id, standard streams and working directory). Returns only when
// that program cannot be started: -1, with one line on `errors`. A goto is
// sent to the views of the file that run already instead (GoToInRunningViews).
// On Windows, where there is no window program yet, it says so and returns 2.
int StartViewProgram(const ViewOptions& options, std::ostream& errors);

// The exec behind StartViewProgram: returns only when it fails, with
// `error` saying why in one line. POSIX only.
bool ExecViewProgram(const ViewOptions& options, std::string& error);

}  // namespace sv
