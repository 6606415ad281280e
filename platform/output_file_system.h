// The half of OutputFile that each system writes (output_file_posix.cpp,
// output_file_windows.cpp); output_file.cpp holds what is the same on both.
// Each call that can fail returns 0 or an errno value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/output_file.h"

namespace sv {

using OpenedOutputPtr = std::unique_ptr<OpenedOutput, OpenedOutputDeleter>;

// The name looked at once, as OutputFile::Open tells; `path` is not empty.
int OpenNamedOutput(const std::string& path, std::optional<std::string_view> unlessHeld, OpenedOutputPtr& out);
// A new file in a folder, as OutputFile::OpenNew tells.
int OpenNewOutput(int folderFd, const std::string& name, MadeSoFar& made, OpenedOutputPtr& out);
// Whether the name holds the bytes already, so that nothing is written.
bool HoldsAlready(const OpenedOutput& out);
int OutputDescriptor(const OpenedOutput& out);
// Whether the output goes where something is already.
bool OverwritesSomething(const OpenedOutput& out);
// Flushes, closes and puts the file in place; nothing for one held already.
int CloseIntoPlace(OpenedOutput& out);

}  // namespace sv
