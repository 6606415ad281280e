/*
 * Converts between UTF-8 strings and file system paths, and builds scratch folders for tests on
 * top of that. A ScratchDir makes its folder when constructed and deletes it when destroyed; in
 * between, its methods join the names they are given to path_.
 */
#include "tests/support/test_files.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sv::testing {

namespace fs = std::filesystem;

fs::path Utf8Path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(Utf8Path(folder)))
    names.insert(Utf8Of(entry.path().filename()));
  return names;
}

ScratchDir::ScratchDir() : ScratchDir(Utf8Of(fs::temp_directory_path())) {}

ScratchDir::ScratchDir(const std::string& under) : path_(MakeFreshFolder(under)) {}

ScratchDir::~ScratchDir() {
  MakeRemovable(path_);
  // Taking the error code keeps remove_all from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(Utf8Path(path_), ignored);
}

void ScratchDir::Write(const std::string& relative, const std::string& bytes) const {
  fs::path file = Utf8Path(path_) / Utf8Path(relative);
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state too, so this one check covers both opening
  // and writing.
  if (!out) throw std::runtime_error("cannot write " + Utf8Of(file));
}

// A name that does not exist is no error.
void ScratchDir::Remove(const std::string& relative) const { fs::remove_all(Utf8Path(path_) / Utf8Path(relative)); }

void ScratchDir::MakeDir(const std::string& relative) const {
  fs::create_directories(Utf8Path(path_) / Utf8Path(relative));
}

void ScratchDir::CopyMedia(const std::string& relative) const {
  // The qualifier is needed: a plain CopyMedia would find this method instead of the free
  // function.
  testing::CopyMedia(Utf8Of(Utf8Path(path_) / Utf8Path(relative)));
}

void CopyMedia(const std::string& to) { fs::copy(STAGEVIEW_MEDIA_DIR, Utf8Path(to), fs::copy_options::recursive); }

}  // namespace sv::testing
