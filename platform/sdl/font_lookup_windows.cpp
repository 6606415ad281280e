// Faces are found by name in the system's fonts folder among the Japanese
// faces Windows has (windows_faces.h), with the face shipped beside the
// program for a system that has none, Wine's among them.
#include "platform/sdl/font_lookup.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <memory>
#include <string>

#include "platform/program_folder.h"
#include "platform/sdl/windows_faces.h"
#include "platform/wide_path.h"

namespace sv {

namespace {

std::string FontsFolder() {
  wchar_t* path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &path))) folder = Narrow(path);
  CoTaskMemFree(path);
  return folder;
}

// Empty when it cannot be found: the shipped face is then not looked for.
std::string ProgramFolder() {
  ProgramFiles files;
  std::string error;
  return FindProgramFiles(files, error) ? files.folder : std::string();
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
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
