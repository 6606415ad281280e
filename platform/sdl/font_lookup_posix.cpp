// Faces are looked up with fontconfig, asking for Japanese: without the
// language a missing face falls back to one with no kana at all.
#include "platform/sdl/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

namespace sv {

namespace {

constexpr int kDefaultThickness = 6;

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
void SetSynthesised(FcPattern* match, bool italic, FontFile& file) {
  FcBool embolden = FcFalse;
  file.emboldened = FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden;
  int slant = FC_SLANT_ROMAN;
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  FcMatrix* shear = nullptr;
  const bool sheared = FcPatternGetMatrix(match, FC_MATRIX, 0, &shear) == FcResultMatch;
  file.slanted = italic && (slant == FC_SLANT_ROMAN || sheared);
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
  SetSynthesised(match.get(), wanted.italic, file);
  return file;
}

struct DestroyConfig {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

}  // namespace

// Our own configuration, loaded at the first font and freed with the
// fonts, rather than fontconfig's process-wide one, which stays until exit.
struct FontLookup::Catalogue {
  std::unique_ptr<FcConfig, DestroyConfig> config;
};

FontLookup::FontLookup() = default;

FontLookup::~FontLookup() = default;

std::optional<FontFile> FontLookup::Find(const FontSpec& wanted, std::string& error) {
  if (!catalogue_) {
    std::unique_ptr<FcConfig, DestroyConfig> config(FcInitLoadConfigAndFonts());
    if (!config) {
      error = "cannot load the font configuration";
      return std::nullopt;
    }
    catalogue_ = std::make_unique<Catalogue>(Catalogue{std::move(config)});
  }
  return MatchFont(catalogue_->config.get(), wanted, error);
}

void FontLookup::Clear() { catalogue_.reset(); }

}  // namespace sv
