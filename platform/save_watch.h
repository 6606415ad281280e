// Watching one file for saves. The watch is on the file's folder, not on the
// file, so that saves which replace the file (a temporary file renamed over
// it, or delete and create anew) are seen as well as writes in place.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/owned_fd.h"

struct inotify_event;

namespace sv {

// Whether the folder event `mask` about the entry `name` ends a save of the
// file called `fileName`: the file closed after writing (a write in place,
// or a new file written after a delete), another file renamed onto it, or
// lost events (the queue overflowed), which may have held a save. Opens,
// single writes, deletes and the files beside it never do, so a save made of
// many writes ends once, when it is complete.
bool EndsASave(std::uint32_t mask, std::string_view name, std::string_view fileName);

// The watch follows the file through symbolic links: it watches the folder
// of each link on the way and of the file they end at, so that writes
// through a link, saves of its target and a link pointed elsewhere are all
// seen. A folder on the way that is moved, deleted or replaced is watched
// for again by its path, through the nearest folder above it that is there
// until it is back. One inotify descriptor serves the watch for its life.
class SaveWatch {
 public:
  SaveWatch() = default;
  ~SaveWatch();
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  // Watches `path` (as given: a backslash is part of a name). False, with
  // `error` saying why in one line, when no folder on its way can be watched.
  bool Start(std::string_view path, std::string& error);
  // Readable while events wait to be taken; -1 before Start.
  int Descriptor() const { return fd_; }
  // Takes every event waiting, without blocking, and keeps what they tell
  // for TakeSaves and TakeLoss. True while a save or the loss of the watch
  // waits to be taken: events about the other files in a watched folder
  // leave nothing to take, however many come.
  bool TakeEvents();
  // TakeEvents, then whether any event since the last call ended a save,
  // pointed a link on the way elsewhere, or brought a folder on the way
  // back: a burst read at once gives one reload.
  bool TakeSaves();
  // Says that a read after a save found the file still open for writing.
  // The kernel tells of a close before it stops counting the writer, so the
  // end of that save may already have been told: TakeSaves tells of a save
  // again a little later, a few times over, each wait twice the last, until
  // a new save ends. A writer that keeps the file open costs those few
  // wake-ups and then none.
  void LookAgainSoon();
  // Readable when the time to look again has come; -1 before Start.
  int RetryDescriptor() const { return retry_.Get(); }
  // Once the watch is lost for good (no folder on the file's way can be
  // watched any more, such as when a relative path's working folder is
  // deleted), one line saying why; empty at every other call.
  std::string TakeLoss();

 private:
  // A folder watched, and the names in it that matter: the entries on the
  // file's way, or, for a folder watched in place of a missing one, that
  // one's name.
  using Watches = std::map<int, std::vector<std::string>>;
  // Where an entry on the way is watched from.
  struct Placed {
    int wd = -1;         // -1: nowhere, and `error` says why
    std::string name;    // the name that matters in the folder watched
    bool direct = true;  // the entry's own folder, not one above it
    std::string error;
  };

  // Looks at the way to the file again and moves the watches to where it
  // leads. True when the way or the file's folder changed, and the file's
  // folder is there.
  bool Rewatch();
  // The watch of `entry`'s folder, or of the nearest folder above it that
  // is there, with the name in it that matters.
  // Watches added on the way go into `added`.
  Placed WatchNearest(const std::string& entry, std::vector<int>& added);
  int AddWatch(const std::string& folder) const;
  void LoseTheWatch(const std::string& why);
  bool Matters(int wd, std::string_view name) const;
  // Notes what one event tells: a save ended, or the way to look at again.
  void Take(const ::inotify_event& event, bool& saved, bool& rewatch);
  // Reads every event waiting; true when they tell of a save.
  bool ReadEvents();
  // Whether the time to look again has come; it is then over.
  bool TakeRetry();
  void StopRetries();

  int fd_ = -1;
  std::string path_;
  // The path given, then the target of each link on the way, in order; the
  // last is the file itself (or the name it would have).
  std::vector<std::string> way_;
  Watches watches_;
  OwnedFd retry_;        // a timer for LookAgainSoon
  int retries_ = 0;      // looks again since the last save ended
  int fileFolder_ = -1;  // the watch of the file's own folder; -1 while it is missing
  bool saved_ = false;   // a save told of, not yet taken
  bool lost_ = false;
  std::string why_;   // why the watch was lost
  std::string loss_;  // the line TakeLoss gives, until it is taken
};

// Runs `read` over the open file `descriptor` and says whether it read one
// whole version of the file: false, without reading, when someone has the
// file open for writing (a save under way, perhaps paused), and false when
// the file changed while it was read. Where the kernel grants a read lease
// (the file's owner, or a process with CAP_LEASE) nobody can open the file
// for writing while it is read: their open waits until the read is over.
bool ReadOneVersion(int descriptor, const std::function<void()>& read);

}  // namespace sv
