// stagetool-view: stagetool with view's window, which stagetool starts for
// `stagetool view`. It takes stagetool's command line.
#include "tools/stagetool/command_line.h"
#include "tools/stagetool/stage_view.h"

int main(int argc, char** argv) { return sv::RunStageToolOnStandardStreams(argc, argv, sv::RunStageView); }
