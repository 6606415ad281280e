// stagetool: checks a map file and draws it into a PNG, without a window.
#include "tools/stagetool/command_line.h"

int main(int argc, char** argv) {
  return sv::RunStageToolOnStandardStreams(argc, argv);
}
