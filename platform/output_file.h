// The one way stagetool and its tests write a file: one look at the
// destination, a private temporary file beside it, fsync, rename; every
// write checked, and nothing left behind by a failure or a signal.
//
// Windows gives the same with its own calls: the temporary file is made by
// CreateFileW (CREATE_NEW, a random name in the destination's folder),
// flushed with FlushFileBuffers and moved over the name in one step by
// MoveFileExW (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); Ctrl+C,
// Ctrl+Break and the console's closing take the place of the signals. Its
// differences are marked "Windows:" below.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sv {

// Writes all of `bytes` to descriptor `fd`, going on after interruptions.
// Windows: straight to the descriptor's handle, never in text mode.
// False with `error` set to the reason, e.g. "No space left on device".
bool WriteAll(int fd, std::string_view bytes, std::string& error);

// Writes `bytes` to standard output and closes it, so that an error the
// close reports is seen too. False with `error` saying why in one line.
bool WriteStandardOutput(std::string_view bytes, std::string& error);

struct PendingRemoval;
// Each system's own record of an output being written.
struct OpenedOutput;
struct OpenedOutputDeleter {
  void operator()(OpenedOutput* opened) const;
};

// Files and folders a command has made so far, taken back newest first if
// it fails, or if a signal whose default action ends the process comes
// first (then the signal goes on to do what it would have done; a signal
// the caller ignores stays ignored). Destroyed unkept, it takes them back.
// The signal handler and the records are shared by the process: it must
// make and take back files on one thread. Windows: a console control
// handler takes them back instead (then the process ends as it would have).
class MadeSoFar {
 public:
  MadeSoFar();
  ~MadeSoFar();
  MadeSoFar(const MadeSoFar&) = delete;
  MadeSoFar& operator=(const MadeSoFar&) = delete;

  // mkdirat, and the record of it, with no signal between: 0 or errno.
  // `mode` is POSIX's; Windows folders take their rights from their parent.
  int MakeFolder(int parentFd, const std::string& name, unsigned mode);
  // Records `name` in the folder `folderFd` (POSIX: a copy of the descriptor
  // is kept; Windows: the folder's path is).
  void Add(int folderFd, const std::string& name, bool isFolder);
  void TakeBack();
  // Leaves everything made where it is.
  void Keep();

 private:
  std::vector<std::unique_ptr<PendingRemoval>> made_;
};

// An output file named on the command line.
//  - One look decides, at the name in its folder, links not followed:
//    a regular file, or a new one, is written to a temporary file beside
//    it (made 0600, under a random name that another user cannot take
//    first) and renamed over that name when whole, so a reader never
//    sees half a file nor the new contents under looser rights. The replaced
//    file's mode is kept, and its owner and group where the process may set
//    them (else the group's permissions are dropped rather than granted to
//    another group); a new file gets 0666 less the umask. A hard-linked
//    file's other names keep the old contents.
//  - A file that may not be written is refused, as `>` would refuse it, and
//    so is another user's file in a sticky folder, which the rename could
//    not replace; root may replace any file, as `>` may write any.
//  - A symbolic link is followed as Linux follows it with
//    fs.protected_symlinks on, whatever that setting: always, except a link
//    in a sticky, world-writable folder that belongs neither to the user
//    nor to the folder's owner. That holds for every name of the path: the
//    folders are walked one name at a time, each link judged before it is
//    followed, at most 40 of them. A last name's link names the file that
//    is replaced (or made, if the link dangles) by one look in that file's
//    folder; the link stays.
//  - A descriptor's own name, /dev/stdout, /dev/stderr, /dev/fd/N or
//    /proc/self/fd/N, writes through that very descriptor, as the shell
//    opens it (so `-o /dev/stdout >> log` appends). Any other name under
//    /dev/ or /proc/ is looked at as any other.
//  - What is not a regular file (a FIFO, a terminal, /dev/null) is opened
//    and written straight, never replaced.
// SIGXFSZ is ignored while it is open, so that a file size limit is an
// error ("File too large") rather than an end with the file half written.
//
// Windows: the name is looked at once, through links and junctions, and
// the file it resolves to is what is replaced (the link stays). A file
// marked read-only is refused ("Permission denied") as Linux refuses one
// without a right to write; the replaced file's attributes and rights are
// not carried over (the new one takes its folder's, as any new file does).
// /dev/stdout and /dev/stderr write through the standard handles, so that a
// command line written for both systems works on both; /dev/fd/N and /proc
// mean nothing there. A device (NUL, CON) or a pipe is written straight.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Errors say "cannot write PATH: reason".
  bool Open(const std::string& path, std::string& error);
  // As Open, unless the name (through the same look) is a regular file that
  // holds exactly `bytes` already: then Write and Commit leave it as it is,
  // and the look needs no right to write it.
  bool OpenUnlessHeld(const std::string& path, std::string_view bytes, std::string& error);
  // Whether Commit would put its bytes where something is already: a file
  // it replaces, or a FIFO or device it writes into.
  bool Overwrites() const;
  // A new file `name` in the folder `folderFd`, which never replaces one
  // that is there by the time it is committed; once committed it is
  // recorded in `made`. Errors name `shownPath`.
  bool OpenNew(int folderFd, const std::string& name, const std::string& shownPath, MadeSoFar& made,
               std::string& error);
  bool Write(std::string_view bytes, std::string& error);
  // Flushes to the disk, closes and renames into place.
  bool Commit(std::string& error);

 private:
  bool Look(const std::string& path, std::optional<std::string_view> unlessHeld, std::string& error);
  bool Fail(const std::string& reason, std::string& error);
  void Discard();

  std::string path_;  // as named, for messages
  std::unique_ptr<OpenedOutput, OpenedOutputDeleter> opened_;
};

// Open, Write and Commit in one.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace sv
