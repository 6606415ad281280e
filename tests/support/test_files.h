// Scratch folders for tests that need real files, and a child process
// with an ordinary user's rights.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace sv::testing {

// A UTF-8 path as std::filesystem takes it on every system (a narrow
// string means the ANSI code page on Windows), and back.
std::filesystem::path Utf8Path(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);
// The names in `folder`, in UTF-8, as the file system holds them.
std::set<std::string> NamesIn(const std::string& folder);

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes (read-only files too). Paths are UTF-8.
class ScratchDir {
 public:
  ScratchDir();
  // One under the folder `under` instead (/dev/shm, say).
  explicit ScratchDir(const std::string& under);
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

// Lets `path` and everything under it be removed: on Windows a read-only
// file cannot be.
void MakeRemovable(const std::string& path);

// A new empty folder of a name no one else has, under `under`.
std::string MakeFreshFolder(const std::string& under);

// The environment of this process, as its children and the libraries in it
// read it.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// Copies the project's media/ (the sample stage and its sprites) to the
// folder `to`, which must not exist yet.
void CopyMedia(const std::string& to);

// Bytes this process has read so far, by read() and its kin (rchar in
// /proc/self/io; the I/O counters' read bytes on Windows): what a load
// took of a file, whatever it kept.
long long BytesReadSoFar();

// The two below exist on POSIX only; the tests that use them are built for
// Linux alone.

// The kernel's own rules for links and files in sticky shared folders, as
// this machine sets them: "fs.protected_symlinks=0 fs.protected_regular=0
// fs.protected_fifos=0". Where one is on, the kernel refuses what the
// program's own rule refuses too, and a test of that rule shows less.
std::string StickyFolderProtections();

// The exit status of a child of RunAsNobody that could not give up root.
inline constexpr int kCannotDropRoot = 3;

// Runs `action` in a child process that holds no more rights than an
// ordinary user: a child of root first becomes nobody (uid and gid 65534),
// a child of anyone else stays who it is. Gives the child's wait status; it
// exits with what `action` returns, or kCannotDropRoot.
int RunAsNobody(const std::function<int()>& action);

}  // namespace sv::testing
