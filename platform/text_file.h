// Open text files and the line read that cuts them into map rows.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit.h"

namespace sv {

// Shift-JIS lead bytes: the map files come from Shift-JIS systems, so this
// holds whatever the locale of the machine reading them.
constexpr bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Opens a native path for reading as the kit's text-file open does: only a
// regular file, and never blocking on a FIFO or device in its place. The
// descriptor, or -1 with `error` saying why in one line.
int OpenRegularFile(const std::string& nativePath, std::string& error);

// The text files a kit has open, by handle. Only regular files open; the
// reads are buffered, one page at a time.
class TextFileTable {
 public:
  TextFileTable();
  ~TextFileTable();
  TextFileTable(const TextFileTable&) = delete;
  TextFileTable& operator=(const TextFileTable&) = delete;

  // A handle, or kNoFile with `error` saying why.
  FileHandle Open(std::string_view storedPath, std::string& error);
  // A handle whose line reads serve a copy of `bytes` as the whole file, so
  // that bytes read once can be cut into rows exactly as the file would be.
  FileHandle OpenBytes(std::string_view bytes);
  int ReadLine(char* row, int capacity, FileHandle handle);
  void Close(FileHandle handle);
  std::size_t OpenCount() const;
  // Where the next ReadLine starts: bytes from the start of the file, or -1
  // for a handle that names no open file. Tools map rows back to lines by it.
  long long Position(FileHandle handle) const;

 private:
  struct OpenFile;
  FileHandle Add(std::unique_ptr<OpenFile> file);
  OpenFile* Find(FileHandle file) const;
  std::vector<std::unique_ptr<OpenFile>> files_;
};

}  // namespace sv
