// stagetool: checks a map file, draws it into a PNG, or shows it in the
// viewer's window.
#include "tools/stagetool/command_line.h"

int main(int argc, char** argv) { return sv::RunStageToolOnStandardStreams(argc, argv); }
