// The program's command line as UTF-8 strings, the program's name first,
// whatever form the system hands it over in.
#pragma once

#include <string>
#include <vector>

namespace sv {

// POSIX: `argv` as given (its bytes are the names as the file system has
// them). Windows: the wide command line (GetCommandLineW), split by the
// Windows rules and turned into UTF-8, since main()'s `argv` is in the
// ANSI code page and loses what it cannot show; `argv` only if that fails.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace sv
