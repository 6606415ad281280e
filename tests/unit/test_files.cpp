/*
 * Gives a test real files in a folder of its own. The constructor makes the folder and keeps its
 * name in path_, the other methods join their argument to that name, and the destructor deletes
 * the whole tree.
 */
#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sv::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "stageview-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Taking the error code keeps remove_all from throwing out of a destructor.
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

}  // namespace sv::testing
