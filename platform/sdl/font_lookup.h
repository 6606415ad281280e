// Finding the file of a font face: fontconfig on POSIX systems, the fonts
// folder and the faces every installation has on Windows
// (font_lookup_posix.cpp, font_lookup_windows.cpp).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/kit.h"

namespace sv {

struct FontFile {
  std::string path;  // UTF-8
  int index = 0;     // of the face within a collection
  // What the face lacks and the renderer must add.
  bool emboldened = false;
  bool slanted = false;
};

class FontLookup {
 public:
  FontLookup();
  ~FontLookup();
  FontLookup(const FontLookup&) = delete;
  FontLookup& operator=(const FontLookup&) = delete;

  // The file that draws `wanted` best, always with Japanese; nothing, with
  // `error` saying why, when there is none.
  std::optional<FontFile> Find(const FontSpec& wanted, std::string& error);
  // Drops what was loaded to look faces up; the next Find loads it again.
  void Clear();

 private:
  struct Catalogue;
  std::unique_ptr<Catalogue> catalogue_;
};

}  // namespace sv
