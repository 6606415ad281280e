// Faces are looked up with fontconfig, asking for Japanese: without the
// language a missing face falls back to one with no kana at all.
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
constexpr int kDefaultThickness = 6;

struct FontFile {
  std::string path;
  int index = 0;
  int style = TTF_STYLE_NORMAL;  // what fontconfig says must be synthesised
};

struct DestroyPattern {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using PatternPtr = std::unique_ptr<FcPattern, DestroyPattern>;

// Thickness t (0..9) is the weight t x 100 on the OpenType scale: the
// default 6 is semi-bold.
int FontconfigWeight(int thickness) {
  const int t = thickness < 0 ? kDefaultThickness : std::clamp(thickness, 1, 9);
  return FcWeightFromOpenType(t * 100);
}

PatternPtr Request(FcConfig* config, const FontSpec& wanted) {
  PatternPtr pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.face.c_str()));
  FcLangSet* japanese = FcLangSetCreate();
  FcLangSetAdd(japanese, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddLangSet(pattern.get(), FC_LANG, japanese);
  FcLangSetDestroy(japanese);
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FontconfigWeight(wanted.thickness));
  FcPatternAddInteger(pattern.get(), FC_SLANT, wanted.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

// Bold when fontconfig asks for emboldening; italic when an italic was
// asked for and the face is upright (fontconfig then adds a shear matrix).
int SynthesisedStyle(FcPattern* match, bool italic) {
  int style = TTF_STYLE_NORMAL;
  FcBool embolden = FcFalse;
  if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden) {
    style |= TTF_STYLE_BOLD;
  }
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  FcMatrix* shear = nullptr;
  const bool sheared = FcPatternGetMatrix(match, FC_MATRIX, 0, &shear) == FcResultMatch;
  if (italic && (slant == FC_SLANT_ROMAN || sheared)) style |= TTF_STYLE_ITALIC;
  return style;
}

std::optional<FontFile> MatchFont(FcConfig* config, const FontSpec& wanted, std::string& error) {
  PatternPtr request = Request(config, wanted);
  FcResult result = FcResultNoMatch;
  PatternPtr match(FcFontMatch(config, request.get(), &result));
  FcChar8* path = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch) {
    error = "no font found for \"" + wanted.face + "\"";
    return std::nullopt;
  }
  FontFile file;
  file.path = reinterpret_cast<const char*>(path);
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &file.index);
  file.style = SynthesisedStyle(match.get(), wanted.italic);
  return file;
}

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
  if (!config_) config_.reset(FcInitLoadConfigAndFonts());
  if (!config_) {
    error = "cannot load the font configuration";
    return kFailed;
  }
  const std::optional<FontFile> file = MatchFont(config_.get(), wanted, error);
  if (!file) return kFailed;
  std::optional<Face> face = OpenFace(file->path, file->index, wanted.size, error);
  if (!face) return kFailed;
  TTF_SetFontStyle(face->font.get(), file->style);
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
  config_.reset();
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
