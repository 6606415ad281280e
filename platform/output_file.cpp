// What the safe writer does the same way on every system; the opening and
// the putting in place are each system's own (output_file_system.h).
#include "platform/output_file.h"

#include <cerrno>
#include <cstring>

#include "platform/output_file_system.h"

namespace sv {

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() { Discard(); }

// With no bytes to compare, an existing file is never left as already held.
bool OutputFile::Open(const std::string& path, std::string& error) { return Look(path, std::nullopt, error); }

bool OutputFile::OpenUnlessHeld(const std::string& path, std::string_view bytes, std::string& error) {
  return Look(path, bytes, error);
}

bool OutputFile::Overwrites() const { return opened_ != nullptr && OverwritesSomething(*opened_); }

// Any output still open is dropped uncommitted before the new path is looked at.
bool OutputFile::Look(const std::string& path, std::optional<std::string_view> unlessHeld, std::string& error) {
  Discard();
  path_ = path;
  // The same reason the system gives for opening an empty name.
  if (path.empty()) return Fail(std::strerror(ENOENT), error);
  const int failure = OpenNamedOutput(path, unlessHeld, opened_);
  return failure == 0 || Fail(std::strerror(failure), error);
}

bool OutputFile::OpenNew(int folderFd, const std::string& name, const std::string& shownPath, MadeSoFar& made,
                         std::string& error) {
  Discard();
  path_ = shownPath;
  const int failure = OpenNewOutput(folderFd, name, made, opened_);
  return failure == 0 || Fail(std::strerror(failure), error);
}

bool OutputFile::Write(std::string_view bytes, std::string& error) {
  std::string reason;
  // No output is open before a successful open, after a failure or once committed.
  if (opened_ == nullptr) return Fail(std::strerror(EBADF), error);
  // The bytes given here are not compared again: the look at opening has already decided.
  if (HoldsAlready(*opened_)) return true;
  return WriteAll(OutputDescriptor(*opened_), bytes, reason) || Fail(reason, error);
}

bool OutputFile::Commit(std::string& error) {
  if (opened_ == nullptr) return Fail(std::strerror(EBADF), error);
  const int failure = CloseIntoPlace(*opened_);
  if (failure != 0) return Fail(std::strerror(failure), error);
  // Only success gets here; a failed close or rename goes through Fail, which drops the output as
  // well.
  opened_.reset();
  return true;
}

// Returns false so that callers can end with it. It drops the output, so a later Write or Commit
// fails too: "a.txt" with "File exists" gives "cannot write a.txt: File exists".
bool OutputFile::Fail(const std::string& reason, std::string& error) {
  Discard();
  error = "cannot write " + path_ + ": " + reason;
  return false;
}

void OutputFile::Discard() { opened_.reset(); }

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
  OutputFile file;
  // The first failure stops the chain, so its message is the one the caller sees.
  return file.Open(path, error) && file.Write(bytes, error) && file.Commit(error);
}

}  // namespace sv
