// stagetool export and import: a stage file as a Tiled map beside the
// shared tileset, and a Tiled map back into a stage file.
#pragma once

#include <iosfwd>
#include <string>

namespace sv {

// `path` with `extension` (".tmx") in place of its own, or added when it
// has none: media/mapdata.txt gives media/mapdata.tmx.
std::string WithExtension(const std::string& path, const std::string& extension);

// Writes the map of `stageFile` to `mapFile`, and beside it stagetiles.tsx
// and stagetiles.png, each only when its bytes differ. When the viewer's
// rows differ from the file's lines, check's report goes to `findings`.
// False, with `error` saying why in one line and nothing written, when a
// file cannot be read or written, would be written over `stageFile`, or
// when a stagetiles.tsx is there that export did not write.
bool ExportStage(const std::string& stageFile, const std::string& mapFile, std::ostream& findings, std::string& error);

// The stage file that the Tiled map `mapFile` holds. False, with `error` as
// "FILE:LINE: message", for anything it cannot hold.
bool ImportStage(const std::string& mapFile, std::string& stage, std::string& error);

}  // namespace sv
