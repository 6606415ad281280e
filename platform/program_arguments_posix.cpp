// Arguments on POSIX are bytes already: nothing to turn.
#include "platform/program_arguments.h"

namespace sv {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace sv
