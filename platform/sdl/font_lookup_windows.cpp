// Faces are found by name in the system's fonts folder among the Japanese
// faces Windows has (windows_faces.h), with the face shipped beside the
// program for a system that has none, Wine's among them.
#include "platform/sdl/font_lookup.h"

#include <SDL.h>
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "platform/sdl/windows_faces.h"

namespace sv {

namespace {

std::string Utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.pop_back();  // the terminator
  return text;
}

// Empty when `text` is not valid UTF-8.
std::wstring Wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
  if (size <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, wide.data(), size);
  wide.pop_back();
  return wide;
}

std::string FontsFolder() {
  wchar_t* path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path))) folder = Utf8(path);
  CoTaskMemFree(path);
  return folder;
}

std::string ProgramFolder() {
  const std::unique_ptr<char, decltype(&SDL_free)> base(SDL_GetBasePath(), SDL_free);
  return base ? std::string(base.get()) : std::string();
}

bool IsFile(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// The two folders, found at the first lookup.
struct FontLookup::Catalogue {
  FaceFolders folders;
};

FontLookup::FontLookup() = default;

FontLookup::~FontLookup() = default;

std::optional<FontFile> FontLookup::Find(const FontSpec& wanted, std::string& error) {
  if (!catalogue_) catalogue_ = std::make_unique<Catalogue>(Catalogue{{FontsFolder(), ProgramFolder()}});
  std::optional<FontFile> file = ChooseWindowsFace(wanted, catalogue_->folders, IsFile);
  if (!file) error = "no font found for \"" + wanted.face + "\"";
  return file;
}

void FontLookup::Clear() { catalogue_.reset(); }

}  // namespace sv
