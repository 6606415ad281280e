// Lines are indexed once per change; a position walks only its own line.
#include "tools/stage_lsp/buffer_text.h"

#include <algorithm>

namespace sv {

// Turns positions in an editor's text into byte offsets and back, through a table of line starts
// that is rebuilt in full whenever the text is set or replaced. The table holds at least the entry
// 0, so empty text still has one line. Both directions walk a line by the lengths its lead bytes
// give, without checking the bytes that follow.
int Utf8SequenceBytes(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

int CharacterUnits(std::string_view character, PositionEncoding encoding) {
  if (encoding == PositionEncoding::Utf8) return static_cast<int>(character.size());
  // Only characters beyond the Basic Multilingual Plane take two UTF-16 units.
  return character.size() == 4 ? 2 : 1;
}

BufferText::BufferText(std::string text) : text_(std::move(text)) { IndexLines(); }

void BufferText::IndexLines() {
  lineStarts_.assign(1, 0);
  for (std::size_t i = 0; i < text_.size(); ++i) {
    // Steps onto the LF of a CR LF so that the pair makes one start: "a\r\nb" gives 0 and 3.
    if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
    if (text_[i] == '\r' || text_[i] == '\n') lineStarts_.push_back(i + 1);
  }
}

std::size_t BufferText::LineContentEnd(std::size_t line) const {
  if (line + 1 >= lineStarts_.size()) return text_.size();
  std::size_t end = lineStarts_[line + 1] - 1;
  if (text_[end] == '\n' && end > lineStarts_[line] && text_[end - 1] == '\r') --end;
  return end;
}

std::size_t BufferText::OffsetAt(TextPosition position, PositionEncoding encoding) const {
  if (position.line < 0) return 0;
  const auto line = static_cast<std::size_t>(position.line);
  if (line >= lineStarts_.size()) return text_.size();
  const std::size_t end = LineContentEnd(line);
  std::size_t offset = lineStarts_[line];
  for (int units = 0; offset < end;) {
    const std::size_t bytes =
        std::min<std::size_t>(Utf8SequenceBytes(static_cast<unsigned char>(text_[offset])), end - offset);
    units += CharacterUnits(std::string_view(text_).substr(offset, bytes), encoding);
    // Stops before a character that would pass the target: at UTF-16 character 1 of a four-byte
    // sequence, units is 2 and the offset stays at its start.
    if (units > position.character) break;
    offset += bytes;
  }
  return offset;
}

TextPosition BufferText::PositionAt(std::size_t offset, PositionEncoding encoding) const {
  offset = std::min(offset, text_.size());
  // The first start beyond the offset, so the line before it holds the offset.
  const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  const auto line = static_cast<std::size_t>(after - lineStarts_.begin() - 1);
  TextPosition position{static_cast<int>(line), 0};
  for (std::size_t at = lineStarts_[line]; at < offset;) {
    const std::size_t bytes =
        std::min<std::size_t>(Utf8SequenceBytes(static_cast<unsigned char>(text_[at])), offset - at);
    position.character += CharacterUnits(std::string_view(text_).substr(at, bytes), encoding);
    at += bytes;
  }
  return position;
}

void BufferText::Replace(std::size_t from, std::size_t to, std::string_view with) {
  from = std::min(from, text_.size());
  // Clamped against the limited `from`, so a reversed range becomes an insertion there.
  to = std::clamp(to, from, text_.size());
  text_.replace(from, to - from, with);
  IndexLines();
}

}  // namespace sv
