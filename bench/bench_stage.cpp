/*
 * Sets up a throwaway folder and moves the whole process into it, so relative paths resolve there.
 */
#include "bench/bench_stage.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace sv::bench {

namespace fs = std::filesystem;

ScratchStage::ScratchStage() : startDir_(fs::current_path().string()) {
  folder_.CopyMedia("media");
  const fs::path runtime = fs::path(Path()) / "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  fs::current_path(Path());
}

ScratchStage::~ScratchStage() {
  std::error_code ignored;
  // Leaves the folder before folder_ is destroyed, which happens after this body; the error_code
  // overload keeps a failure from throwing.
  fs::current_path(startDir_, ignored);
}

std::string ScratchStage::WriteMap(const std::string& relative, int rows, int columns,
                                   const std::string& digits) const {
  const fs::path file = fs::path(Path()) / relative;
  std::ofstream out(file, std::ios::binary);
  for (int r = 0; r < rows; ++r) {
    // The cycle runs on across rows: 160 columns of "123" start row 1 at 160 % 3 = 1, a '2'.
    // `digits` must not be empty.
    for (int c = 0; c < columns; ++c) out.put(digits[static_cast<std::size_t>(r * columns + c) % digits.size()]);
    out << "\r\n";
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file.string();
}

}  // namespace sv::bench
