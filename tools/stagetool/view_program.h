// Starting view's window program. The window needs SDL and the libraries it
// loads, which check, render and init do without: stagetool hands view over
// to a program of its own, so that their start-up and memory stay small.
#pragma once

#include <iosfwd>

#include "tools/stagetool/stage_view.h"

namespace sv {

// Replaces this process with stagetool-view running `options` (the same
// process id, standard streams and working directory). Returns only when
// that program cannot be started: -1, with one line on `errors`.
int StartViewProgram(const ViewOptions& options, std::ostream& errors);

}  // namespace sv
