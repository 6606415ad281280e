// Where stagetool writes: every write, flush and close checked, so that a
// full disk is a failure with its reason and never a silent success.
#pragma once

#include <string>
#include <string_view>

struct stat;

namespace sv {

// Writes all of `bytes` to descriptor `fd`, going on after interruptions.
// False with `error` set to the reason, e.g. "No space left on device".
bool WriteAll(int fd, std::string_view bytes, std::string& error);

// Writes `bytes` to standard output and closes it, so that an error the
// close reports is seen too. False with `error` saying why in one line.
bool WriteStandardOutput(std::string_view bytes, std::string& error);

// An output file named on the command line.
//  - A regular file, or a new one, is written beside the destination under
//    a short temporary name and renamed over it when whole, so a reader
//    never sees half a file. The replaced file's mode is kept, and its owner
//    and group where the process may set them (else the group's permissions
//    are dropped rather than granted to another group). Through a symbolic
//    link the file it names is replaced and the link stays. A hard-linked
//    file's other names keep the old contents.
//  - Anything else (a FIFO, a terminal, /dev/null, /dev/stdout on a pipe) is
//    opened and written straight, never replaced.
// Until Commit, SIGINT and SIGTERM remove the temporary file before they end
// the process; a destroyed OutputFile that was not committed removes it too.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Errors say "cannot write PATH: reason".
  bool Open(const std::string& path, std::string& error);
  bool Write(std::string_view bytes, std::string& error);
  // Flushes to the disk, closes and renames into place.
  bool Commit(std::string& error);

 private:
  bool OpenStraight(std::string& error);
  bool OpenReplacing(const struct stat& replaced, std::string& error);
  // `replaced`: the file's status when one is replaced, else null.
  bool OpenBeside(const struct stat* replaced, std::string& error);
  bool Fail(const std::string& reason, std::string& error) const;
  void Discard();

  std::string path_;         // as named
  std::string destination_;  // the file a commit replaces; empty when written straight
  std::string temp_;         // the temporary file, while it exists
  int fd_ = -1;
};

}  // namespace sv
