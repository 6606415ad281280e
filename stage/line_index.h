// A map file's lines as an editor counts them: an LF ends a line, whatever
// the map rows do, and columns count bytes from 1, so that every file
// position opens on its own byte.
#pragma once

#include <string_view>
#include <vector>

namespace sv {

// 1-based, as editors and their error lists take them.
struct LineColumn {
  int line = 1;
  int column = 1;
  bool operator==(const LineColumn&) const = default;
};

class LineIndex {
 public:
  // `whole`: the bytes are the whole file, so its last line ends with them.
  LineIndex(std::string_view bytes, bool whole);

  int Line(long long offset) const;
  int Column(long long offset) const;
  LineColumn At(long long offset) const { return {Line(offset), Column(offset)}; }
  // Lines that begin within the bytes (an empty file has one, empty).
  int LineCount() const { return static_cast<int>(starts_.size()); }
  // Offset of a line's first byte; `line` from 1 to LineCount().
  long long LineStart(int line) const { return starts_[static_cast<std::size_t>(line) - 1]; }
  // Offset of the LF that ends `line`, or the end of the bytes for the last.
  long long LineStop(int line) const;
  // Characters of a line, its line end (LF or CR LF) not counted; -1 when
  // the line runs past the bytes at hand.
  long long LineLength(int line) const;
  // Whether a line begins after `offset`.
  bool LineAfter(long long offset) const { return starts_.back() > offset; }
  bool Whole() const { return whole_; }

 private:
  long long size_;
  bool whole_;
  std::vector<long long> starts_;
  // Whether the byte before each line's LF is a CR; for the last line,
  // whether the bytes end in a CR.
  std::vector<bool> endsInCr_;
};

}  // namespace sv
