// stagetool: checks a map file, draws it into a PNG, or shows it in the
// viewer's window.
#include <iostream>
#include <string>
#include <vector>

#include "tools/stagetool/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return sv::RunStageTool(args, std::cout, std::cerr);
}
