/*
 * Gives a process one scratch folder, made on first use and deleted by a static's destructor at
 * normal exit; std::abort skips that, so a broken check leaves it on disk.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sv::fuzz {

namespace {

class Folder {
 public:
  Folder() {
    // mkdtemp puts the chosen name over the X's in this buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "stageview-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

const std::string& ScratchFolder() {
  static const Folder folder;
  return folder.Path();
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only then still fails the check below.
  out.close();
  Require(static_cast<bool>(out), "the fuzz input could not be written to a file");
}

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace sv::fuzz
