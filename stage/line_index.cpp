// Line starts are found once; a position is a binary search among them.
#include "stage/line_index.h"

#include <algorithm>

namespace sv {

LineIndex::LineIndex(std::string_view bytes, bool whole) : size_(static_cast<long long>(bytes.size())), whole_(whole) {
  starts_.push_back(0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    // The first test keeps the look back inside this line, and inside the text when i is 0.
    endsInCr_.push_back(static_cast<long long>(i) > starts_.back() && bytes[i - 1] == '\r');
    starts_.push_back(static_cast<long long>(i) + 1);
  }
  endsInCr_.push_back(bytes.size() > static_cast<std::size_t>(starts_.back()) && bytes.back() == '\r');
}

int LineIndex::Line(long long offset) const {
  return static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
}

int LineIndex::Column(long long offset) const { return static_cast<int>(offset - LineStart(Line(offset))) + 1; }

long long LineIndex::LineStop(int line) const { return line < LineCount() ? LineStart(line + 1) - 1 : size_; }

long long LineIndex::LineLength(int line) const {
  // The last line of a partly read file may run on, so its length is unknown.
  if (line == LineCount() && !whole_) return -1;
  const long long stop = LineStop(line);
  return stop - LineStart(line) - (endsInCr_[static_cast<std::size_t>(line) - 1] ? 1 : 0);
}

}  // namespace sv
