// What both fuzz targets need: a private scratch folder for the files they
// write, and a check that stops the run with a message a crash report keeps.
#pragma once

#include <string>
#include <string_view>

namespace sv::fuzz {

// A folder made once per process, removed when the process exits normally.
const std::string& ScratchFolder();

// Replaces the file at `path` with `bytes`.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// Aborts, printing `what`, when `holds` is false.
void Require(bool holds, const char* what);

}  // namespace sv::fuzz
