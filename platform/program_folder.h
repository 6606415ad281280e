// Where this program runs from and what lies beside it: once installed, the
// window program and the sample stage where the package puts them, found
// from bin/ (on Windows, media\ beside the program, as the zip and the
// installer lay it out); in the build tree, which CMake marks with a file
// beside the programs, the window program beside it and the source tree's
// sample stage.
#pragma once

#include <string>

namespace sv {

// The file CMake writes beside the build tree's programs, never installed.
// It holds one line: the source tree's sample stage folder.
inline constexpr const char* kBuildTreeMarker = "stagetool.build-tree";

struct ProgramFiles {
  std::string folder;       // this program's folder (bin/ once installed)
  std::string viewProgram;  // stagetool-view, relative to `folder`; none on Windows
  std::string sampleMedia;  // the sample stage and its sprites
};

// Finds this program through /proc/self/exe (Windows: GetModuleFileNameW).
// False, with one line in `error`, when it cannot, or when the build tree's
// marker cannot be trusted (POSIX) or read.
bool FindProgramFiles(ProgramFiles& files, std::string& error);

// Opens `relative` ("../libexec/stageview/stagetool-view") from `folder` one
// name at a time, never through a link, so that what is checked is what is
// opened: `folder`, every folder on the way and the file itself must belong
// to root or to this user and be writable by nobody else. `flags` are for the
// file (O_PATH to run it). The descriptor (close-on-exec), or -1 with one
// line in `error`. POSIX only: what it opens is the window program, which
// Windows does not have, and owners and modes are POSIX's.
int OpenTrusted(const std::string& folder, const std::string& relative, int flags, std::string& error);

}  // namespace sv
