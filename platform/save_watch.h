// Watching one file for saves. The watch is on the file's folder, not on the
// file, so that saves which replace the file (a temporary file renamed over
// it, or delete and create anew) are seen as well as writes in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sv {

// Whether the folder event `mask` about the entry `name` ends a save of the
// file called `fileName`: the file closed after writing (a write in place,
// or a new file written after a delete), another file renamed onto it, or
// lost events (the queue overflowed), which may have held a save. Opens,
// single writes, deletes and the files beside it never do, so a save made of
// many writes ends once, when it is complete.
bool EndsASave(std::uint32_t mask, std::string_view name, std::string_view fileName);

class SaveWatch {
 public:
  SaveWatch() = default;
  ~SaveWatch();
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  // Watches the folder of `path` (as given: a backslash is part of a name).
  // False, with `error` saying why in one line, when the folder cannot be
  // watched.
  bool Start(std::string_view path, std::string& error);
  // Readable while events wait to be taken; -1 before Start.
  int Descriptor() const { return fd_; }
  // Takes every event waiting, without blocking. True when any of them
  // ended a save: a burst read at once gives one reload.
  bool TakeSaves();

 private:
  int fd_ = -1;
  std::string fileName_;
};

}  // namespace sv
