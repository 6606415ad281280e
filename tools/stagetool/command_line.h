// The stagetool command line: check and render, --help and --version.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sv {

// Exit statuses.
inline constexpr int kExitClean = 0;     // done; check: nothing to say
inline constexpr int kExitWarnings = 1;  // check: warnings
inline constexpr int kExitFailed = 2;    // a file cannot be read or written, or a wrong command line

// Runs `stagetool args...` (the arguments after the program name); reports
// go to `out`, errors to `errors`. Returns the exit status.
// Any failure, an exception included, is status 2 with one line on `errors`.
int RunStageTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors);

// RunStageTool with main()'s arguments on the process's standard output and
// error; an error in writing or closing standard output is status 2 too.
int RunStageToolOnStandardStreams(int argc, char** argv);

}  // namespace sv
