// stagetool init: a folder made ready for stageview, with the sample stage,
// the six sprites and an .editorconfig that keeps the map file's bytes.
#pragma once

#include <string>

namespace sv {

// Where init takes the sample stage and sprites from: the installed
// share/stageview/media beside this program's bin/, or the source tree's
// media/ for the copy in the build tree. False when this program cannot
// find itself.
bool SampleMediaFolder(std::string& mediaFolder, std::string& error);

// Makes `folder` (and its parents) if missing, then writes media/ with the
// map file and sprites copied from `mediaSource`, and .editorconfig. Writes
// nothing when any of them exists already, or when a source cannot be read;
// false then, with one line in `error` that names the file. A write that
// fails, or a signal that ends the process, takes back every file and
// folder made.
bool InitStage(const std::string& folder, const std::string& mediaSource, std::string& error);

}  // namespace sv
