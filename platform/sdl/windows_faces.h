// The Japanese faces a Windows installation has, by the names a program may
// ask for them (Japanese or English), and the choice among them. Plain
// logic over file names, so that it is tested on every system.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/kit.h"
#include "platform/sdl/font_lookup.h"

namespace sv {

// The face file shipped beside the program for a system with none of them.
inline constexpr const char* kShippedFaceFile = "ipag.ttf";

struct FaceFolders {
  std::string fonts;    // the system's fonts folder; empty when unknown
  std::string program;  // the folder of this program
};

// The face `wanted` names where `fonts` has it; else Yu Gothic, Meiryo and
// MS Gothic, the first `fonts` has; else kShippedFaceFile in `program`.
// `isFile` says whether a path names a file. Bold comes from a face's bold
// file where it has one, otherwise it is synthesised, as is italic.
std::optional<FontFile> ChooseWindowsFace(const FontSpec& wanted, const FaceFolders& folders,
                                          const std::function<bool(const std::string&)>& isFile);

}  // namespace sv
