// The fonts of the SDL kit and the text lines drawn with them, kept as
// pixels so that a line drawn every frame is rendered only once.
#pragma once

#include <SDL_ttf.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/canvas.h"
#include "platform/kit.h"
#include "platform/mapped_file.h"
#include "platform/sdl/font_lookup.h"

namespace sv {

class FontSet {
 public:
  FontSet();
  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  // A handle, or kFailed with `error` saying why. Needs TTF_Init.
  FontHandle Create(const FontSpec& wanted, std::string& error);
  bool Has(FontHandle font) const { return Find(font) != nullptr; }
  // `utf8` drawn with `font` in `colour` (alpha ignored), the line's full
  // height from its top; nullptr for a handle that names no font or a line
  // SDL_ttf cannot render (an empty one, say).
  const RunImage* Render(FontHandle font, std::string_view utf8, Colour colour);
  // Closes every font and drops what the lookup loaded; do it before
  // TTF_Quit.
  void Clear();

 private:
  struct CloseFont {
    void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
  };
  using FontPtr = std::unique_ptr<TTF_Font, CloseFont>;

  // A font and the mapped file it reads from, which outlives it: members
  // are destroyed last to first.
  struct Face {
    MappedFile file;
    FontPtr font;
  };

  struct Line {
    FontHandle font = kFailed;
    Colour colour = 0;
    std::string text;
    RunImage pixels;
  };

  static std::optional<Face> OpenFace(const std::string& path, int index, int size, std::string& error);
  TTF_Font* Find(FontHandle font) const;
  const Line* FindLine(FontHandle font, std::string_view utf8, Colour colour) const;
  Line& FreeLine();
  void ForgetLines(FontHandle font);

  FontLookup lookup_;
  std::vector<Face> fonts_;
  std::vector<Line> lines_;
  std::size_t nextEvicted_ = 0;
};

}  // namespace sv
