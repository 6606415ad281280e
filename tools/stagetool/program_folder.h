// Where this program runs from, so that it finds what was installed beside
// it, or what the build tree keeps instead when it runs from there.
#pragma once

#include <string>

namespace sv {

// `fromBin` (a path relative to this program's folder, bin/ once
// installed), or `inBuildTree` when this is the build tree's stagetool
// folder. False, with `error` saying why, when the program cannot find
// itself.
bool PathFromProgramFolder(const std::string& fromBin, const std::string& inBuildTree, std::string& path,
                           std::string& error);

}  // namespace sv
