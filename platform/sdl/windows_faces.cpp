// Collections hold several faces: the index says which one a name means.
// A face's names are compared as written, English ones without regard to
// case, as the system itself does.
#include "platform/sdl/windows_faces.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sv {

namespace {

// Thickness from 7 on is bold, as fontconfig takes weight 700 on POSIX.
constexpr int kBoldThickness = 7;

struct FaceFile {
  const char* file = nullptr;  // in the fonts folder
  int index = 0;
};

struct KnownFace {
  std::array<const char*, 2> names;  // an empty second name when there is one only
  FaceFile regular;
  FaceFile bold;  // file null when there is no bold face
};

constexpr std::array kKnownFaces = {
    KnownFace{{"游ゴシック", "Yu Gothic"}, {"YuGothR.ttc", 0}, {"YuGothB.ttc", 0}},
    KnownFace{{"Yu Gothic UI", ""}, {"YuGothR.ttc", 1}, {"YuGothB.ttc", 1}},
    KnownFace{{"メイリオ", "Meiryo"}, {"meiryo.ttc", 0}, {"meiryob.ttc", 0}},
    KnownFace{{"Meiryo UI", ""}, {"meiryo.ttc", 2}, {"meiryob.ttc", 2}},
    KnownFace{{"ＭＳ ゴシック", "MS Gothic"}, {"msgothic.ttc", 0}, {}},
    KnownFace{{"MS UI Gothic", ""}, {"msgothic.ttc", 1}, {}},
    KnownFace{{"ＭＳ Ｐゴシック", "MS PGothic"}, {"msgothic.ttc", 2}, {}},
};

// The faces tried, in order, when the one asked for is not there: every
// Windows 10 and 11 has them all.
constexpr std::array kFallbackNames = {"Yu Gothic", "Meiryo", "MS Gothic"};

bool SameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

const KnownFace* FaceNamed(std::string_view name) {
  for (const KnownFace& face : kKnownFaces) {
    for (const char* known : face.names) {
      if (*known != '\0' && SameName(known, name)) return &face;
    }
  }
  return nullptr;
}

std::string InFolder(std::string folder, const char* file) {
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder + "\\" + file;
}

std::optional<FontFile> FromFolder(const KnownFace& face, const FontSpec& wanted, const std::string& fonts,
                                   const std::function<bool(const std::string&)>& isFile) {
  const bool bold = wanted.thickness >= kBoldThickness;
  if (bold && face.bold.file != nullptr && isFile(InFolder(fonts, face.bold.file))) {
    return FontFile{InFolder(fonts, face.bold.file), face.bold.index, false, wanted.italic};
  }
  if (!isFile(InFolder(fonts, face.regular.file))) return std::nullopt;
  return FontFile{InFolder(fonts, face.regular.file), face.regular.index, bold, wanted.italic};
}

}  // namespace

std::optional<FontFile> ChooseWindowsFace(const FontSpec& wanted, const FaceFolders& folders,
                                          const std::function<bool(const std::string&)>& isFile) {
  if (!folders.fonts.empty()) {
    if (const KnownFace* named = FaceNamed(wanted.face)) {
      if (std::optional<FontFile> file = FromFolder(*named, wanted, folders.fonts, isFile)) return file;
    }
    for (const char* name : kFallbackNames) {
      if (std::optional<FontFile> file = FromFolder(*FaceNamed(name), wanted, folders.fonts, isFile)) return file;
    }
  }
  const std::string shipped = InFolder(folders.program, kShippedFaceFile);
  if (folders.program.empty() || !isFile(shipped)) return std::nullopt;
  return FontFile{shipped, 0, wanted.thickness >= kBoldThickness, wanted.italic};
}

}  // namespace sv
