// C escapes rather than quotes: a name with nothing to escape, which is
// nearly every name, keeps the form an editor opens as it stands, and the
// same escapes serve a shell's $'...' word.
#include "stage/printed_name.h"

#include "platform/path_names.h"

namespace sv {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at the start of `text`, 0 when none
// starts there (a stray or overlong byte, a surrogate, past U+10FFFF).
std::size_t Utf8Length(std::string_view text) {
  const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
  }
  return length;
}

// U+0000 to U+001F, U+007F and U+0080 to U+009F.
bool IsControl(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead < 0x20 || lead == 0x7F;
  return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

// A backslash is escaped where a name may hold one; where it separates
// names, no name does, and reading it back as a separator is never wrong.
bool IsEscapeCharacter(std::string_view character) { return character == "\\" && !IsPathSeparator('\\'); }

void AppendEscaped(unsigned char b, std::string& text) {
  switch (b) {
    case '\n':
      text += "\\n";
      return;
    case '\r':
      text += "\\r";
      return;
    case '\t':
      text += "\\t";
      return;
    case '\\':
      text += "\\\\";
      return;
    default:
      constexpr const char* kHex = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[b >> 4];
      text += kHex[b & 0xF];
  }
}

}  // namespace

std::string PrintedName(std::string_view name) {
  std::string text;
  text.reserve(name.size());
  while (!name.empty()) {
    const std::size_t length = Utf8Length(name);
    const std::string_view character = name.substr(0, length == 0 ? 1 : length);
    if (length == 0 || IsControl(character) || IsEscapeCharacter(character)) {
      for (const char c : character) AppendEscaped(static_cast<unsigned char>(c), text);
    } else {
      text += character;
    }
    name.remove_prefix(character.size());
  }
  return text;
}

}  // namespace sv
