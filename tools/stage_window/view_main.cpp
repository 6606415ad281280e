// stagetool-view: stagetool with view's window, which stagetool starts for
// `stagetool view`. It takes stagetool's command line.
#include "tools/stage_window/stage_view.h"
#include "tools/stagetool/command_line.h"

int main(int argc, char** argv) { return sv::RunStageToolOnStandardStreams(argc, argv, sv::RunStageView); }
