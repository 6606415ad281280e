// The stagetool command line: check, render, view, init, export and import,
// --help and --version.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/stage_window/stage_view.h"
#include "tools/stage_window/view_program.h"

namespace sv {

// What `view` does once its command line is read: StartViewProgram in
// stagetool, RunStageView in the program that holds the window.
using ViewRunner = int (*)(const ViewOptions& options, std::ostream& errors);

// Exit statuses.
inline constexpr int kExitClean = 0;     // done; check: nothing to say
inline constexpr int kExitWarnings = 1;  // check: warnings
inline constexpr int kExitFailed = 2;    // a file cannot be read or written, or a wrong command line

// Runs `stagetool args...` (the arguments after the program name); reports
// go to `out`, errors to `errors`. Returns the exit status (view: -1 when
// its window or sprites cannot be had, as stageview's). Any other failure,
// an exception included, is status 2 with one line on `errors`.
int RunStageTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors,
                 ViewRunner runView = StartViewProgram);

// RunStageTool with main()'s arguments (as ProgramArguments gives them) on
// the process's standard output and error; an error in writing or closing standard output is status 2 too.
int RunStageToolOnStandardStreams(int argc, char** argv, ViewRunner runView = StartViewProgram);

}  // namespace sv
