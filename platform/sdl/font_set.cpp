// Faces are found by FontLookup and read from a mapping of their file.
#include "platform/sdl/font_set.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace sv {

namespace {

// Handles are kFontTag + the font's index, so no handle is 0 or -1.
constexpr FontHandle kFontTag = 0x02000000;
// Past this a single line would need tens of megabytes of pixels.
constexpr int kMaxFontSize = 1024;
// The viewer draws two fixed lines; the bound only keeps text that changes
// every frame from growing the cache without end.
constexpr std::size_t kMaxLines = 64;

RgbaImage ToImage(SDL_Surface* surface) {
  RgbaImage image;
  image.width = surface->w;
  image.height = surface->h;
  image.hasAlpha = true;
  image.pixels.resize(static_cast<std::size_t>(surface->w) * surface->h);
  SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels, surface->pitch,
                    SDL_PIXELFORMAT_ARGB8888, image.pixels.data(), surface->w * 4);
  return image;
}

SDL_Color OpaqueColour(Colour colour) {
  return SDL_Color{static_cast<Uint8>(colour >> 16), static_cast<Uint8>(colour >> 8), static_cast<Uint8>(colour), 255};
}

}  // namespace

FontSet::FontSet() { lines_.reserve(kMaxLines); }

FontSet::~FontSet() = default;

FontHandle FontSet::Create(const FontSpec& wanted, std::string& error) {
  if (wanted.size <= 0 || wanted.size > kMaxFontSize) {
    error = "cannot make a font of size " + std::to_string(wanted.size);
    return kFailed;
  }
  const std::optional<FontFile> file = lookup_.Find(wanted, error);
  if (!file) return kFailed;
  std::optional<Face> face = OpenFace(file->path, file->index, wanted.size, error);
  if (!face) return kFailed;
  TTF_SetFontStyle(face->font.get(), (file->emboldened ? TTF_STYLE_BOLD : 0) | (file->slanted ? TTF_STYLE_ITALIC : 0));
  if (Find(wanted.reuse) != nullptr) {
    // Swapped, not assigned: assigning would unmap the old file before
    // the old font reading it is closed. `face` now closes it in order.
    std::swap(fonts_[static_cast<std::size_t>(wanted.reuse - kFontTag)], *face);
    ForgetLines(wanted.reuse);
    return wanted.reuse;
  }
  fonts_.push_back(std::move(*face));
  return kFontTag + static_cast<FontHandle>(fonts_.size() - 1);
}

// Read from a mapping rather than through SDL's file reads: the tables and
// outlines are then used where they lie, which halves the first glyphs'
// cost.
std::optional<FontSet::Face> FontSet::OpenFace(const std::string& path, int index, int size, std::string& error) {
  std::optional<MappedFile> file = MappedFile::Open(path, error);
  if (!file) {
    error = "cannot open font " + path + ": " + error;
    return std::nullopt;
  }
  // SDL counts the bytes in an int.
  if (file->Size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    error = "cannot open font " + path + ": file too large";
    return std::nullopt;
  }
  SDL_RWops* bytes = SDL_RWFromConstMem(file->Data(), static_cast<int>(file->Size()));
  FontPtr font(bytes != nullptr ? TTF_OpenFontIndexRW(bytes, 1, size, index) : nullptr);
  if (!font) {
    error = "cannot open font " + path + ": " + TTF_GetError();
    return std::nullopt;
  }
  return Face{std::move(*file), std::move(font)};
}

const RunImage* FontSet::Render(FontHandle font, std::string_view utf8, Colour colour) {
  TTF_Font* face = Find(font);
  if (face == nullptr) return nullptr;
  if (const Line* line = FindLine(font, utf8, colour)) return &line->pixels;
  Line& line = FreeLine();
  line.font = kFailed;
  line.text.assign(utf8);
  SDL_Surface* surface = TTF_RenderUTF8_Blended(face, line.text.c_str(), OpaqueColour(colour));
  if (surface == nullptr) return nullptr;
  line.pixels = RunImage(ToImage(surface));
  SDL_FreeSurface(surface);
  line.font = font;
  line.colour = colour & 0xFFFFFF;
  return &line.pixels;
}

void FontSet::Clear() {
  lines_.clear();
  nextEvicted_ = 0;
  fonts_.clear();
  lookup_.Clear();
}

TTF_Font* FontSet::Find(FontHandle font) const {
  if (font < kFontTag) return nullptr;
  const auto index = static_cast<std::size_t>(font - kFontTag);
  return index < fonts_.size() ? fonts_[index].font.get() : nullptr;
}

const FontSet::Line* FontSet::FindLine(FontHandle font, std::string_view utf8, Colour colour) const {
  for (const Line& line : lines_) {
    if (line.font == font && line.colour == (colour & 0xFFFFFF) && line.text == utf8) return &line;
  }
  return nullptr;
}

FontSet::Line& FontSet::FreeLine() {
  if (lines_.size() < kMaxLines) return lines_.emplace_back();
  Line& line = lines_[nextEvicted_];
  nextEvicted_ = (nextEvicted_ + 1) % kMaxLines;
  return line;
}

void FontSet::ForgetLines(FontHandle font) {
  for (Line& line : lines_) {
    if (line.font == font) line.font = kFailed;
  }
}

}  // namespace sv
