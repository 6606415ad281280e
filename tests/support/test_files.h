// Scratch folders for tests that need real files, and a child process
// with an ordinary user's rights.
#pragma once

#include <functional>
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
  // Copies the project's media/ into Path()/relative.
  void CopyMedia(const std::string& relative) const;

 private:
  std::string path_;
};

// Copies the project's media/ (the sample stage and its sprites) to the
// folder `to`, which must not exist yet.
void CopyMedia(const std::string& to);

// Bytes this process has read so far, by read() and its kin (rchar in
// /proc/self/io): what a load took of a file, whatever it kept.
long long BytesReadSoFar();

// The exit status of a child of RunAsNobody that could not give up root.
inline constexpr int kCannotDropRoot = 3;

// Runs `action` in a child process that holds no more rights than an
// ordinary user: a child of root first becomes nobody (uid and gid 65534),
// a child of anyone else stays who it is. Gives the child's wait status; it
// exits with what `action` returns, or kCannotDropRoot.
int RunAsNobody(const std::function<int()>& action);

}  // namespace sv::testing
