// stagetool view on Windows, where the stage window program is not built
// yet: every form of the command says so and fails as a command that
// cannot do its work.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/stagetool/command_line.h"

namespace sv {
namespace {

TEST(StagetoolViewOnWindows, EveryFormSaysItIsNotThereYet) {
  const std::vector<std::vector<std::string>> commands = {
      {"view"},
      {"view", "media\\mapdata.txt"},
      {"view", "--watch", "--column", "3", "--zoom", "2"},
      {"view", "--goto", "3:4", "map.txt"},
  };
  for (const std::vector<std::string>& command : commands) {
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(RunStageTool(command, out, errors), 2) << command.back();
    EXPECT_EQ(errors.str(), "stagetool: view is not available on Windows yet\n") << command.back();
    EXPECT_EQ(out.str(), "") << command.back();
  }
}

}  // namespace
}  // namespace sv
