// A scratch working folder for benchmarks: a copy of the sample media, a
// private lock directory, and map files written to order.
#pragma once

#include <string>

#include "tests/support/test_files.h"

namespace sv::bench {

class ScratchStage {
 public:
  // Makes the folder, copies media/ into it, points XDG_RUNTIME_DIR at a
  // private folder inside it and makes it the working directory.
  ScratchStage();
  // Goes back to the first working directory; the folder goes with it.
  ~ScratchStage();
  ScratchStage(const ScratchStage&) = delete;
  ScratchStage& operator=(const ScratchStage&) = delete;

  const std::string& Path() const { return folder_.Path(); }
  // Writes a map of `rows` CR LF rows of `columns` digits, cycling through
  // `digits`, to `relative`, and returns its full path.
  std::string WriteMap(const std::string& relative, int rows, int columns, const std::string& digits) const;

 private:
  sv::testing::ScratchDir folder_;
  std::string startDir_;
};

}  // namespace sv::bench
