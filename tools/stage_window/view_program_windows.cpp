// The stage window program is not built for Windows yet: view says so and
// ends as a command that cannot do its work.
#include <ostream>

#include "tools/stage_window/view_program.h"

namespace sv {

namespace {

constexpr int kExitUnavailable = 2;

}  // namespace

int StartViewProgram(const ViewOptions& /*options*/, std::ostream& errors) {
  errors << "stagetool: view is not available on Windows yet\n";
  return kExitUnavailable;
}

}  // namespace sv
