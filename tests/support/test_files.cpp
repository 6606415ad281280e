#include "tests/support/test_files.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sv::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() : ScratchDir(fs::temp_directory_path().string()) {}

ScratchDir::ScratchDir(const std::string& under) : path_(MakeFreshFolder(under)) {}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& relative, const std::string& bytes) const {
  fs::path file = fs::path(path_) / relative;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void ScratchDir::Remove(const std::string& relative) const { fs::remove_all(fs::path(path_) / relative); }

void ScratchDir::MakeDir(const std::string& relative) const { fs::create_directories(fs::path(path_) / relative); }

void ScratchDir::CopyMedia(const std::string& relative) const { testing::CopyMedia((fs::path(path_) / relative).string()); }

void CopyMedia(const std::string& to) { fs::copy(STAGEVIEW_MEDIA_DIR, to, fs::copy_options::recursive); }

}  // namespace sv::testing
