// Scratch folders for tests that need real files.
#pragma once

#include <string>

namespace sv::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return path_; }
  // Writes `bytes` to Path()/relative, making its folders.
  void Write(const std::string& relative, const std::string& bytes) const;
  void Remove(const std::string& relative) const;
  void MakeDir(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace sv::testing
