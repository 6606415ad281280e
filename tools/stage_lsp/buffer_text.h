// An editor's buffer as the protocol hands it over: UTF-8 text whose lines
// end at CR LF, a lone CR or a lone LF, and positions in it as a line and a
// character counted in the units the client and the server agreed on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

enum class PositionEncoding { Utf8, Utf16 };

// 0-based, as the protocol counts.
struct TextPosition {
  int line = 0;
  int character = 0;
  bool operator==(const TextPosition&) const = default;
};

// Byte length of the UTF-8 sequence that `lead` begins (1 for a byte that
// begins none, so that a walk always moves on).
int Utf8SequenceBytes(unsigned char lead);

class BufferText {
 public:
  explicit BufferText(std::string text = {});

  const std::string& Text() const { return text_; }
  // The byte offset at `position`: a character past its line's end is the
  // line's end, a line past the text's is the text's end, and a position
  // inside a character is that character's start.
  std::size_t OffsetAt(TextPosition position, PositionEncoding encoding) const;
  // The position of the character that starts at byte `offset`.
  TextPosition PositionAt(std::size_t offset, PositionEncoding encoding) const;
  // Replaces bytes [from, to) with `with`.
  void Replace(std::size_t from, std::size_t to, std::string_view with);

 private:
  void IndexLines();
  // Where the line's own characters end, its line end not counted.
  std::size_t LineContentEnd(std::size_t line) const;

  std::string text_;
  std::vector<std::size_t> lineStarts_;
};

// Units of `character` (its UTF-8 bytes) in `encoding`.
int CharacterUnits(std::string_view character, PositionEncoding encoding);

}  // namespace sv
