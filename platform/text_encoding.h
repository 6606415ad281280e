// Shift-JIS text as an editor decodes and encodes it: map files come from
// Shift-JIS systems, and an editor set to that encoding hands their text
// over as Unicode.
#pragma once

#include <string>
#include <string_view>

namespace sv {

// `bytes` (Shift-JIS as Windows code page 932 reads it) as UTF-8. False when
// they are not Shift-JIS throughout: a lead byte without its pair, or a pair
// that names no character.
bool DecodeShiftJis(std::string_view bytes, std::string& utf8);

// One character, given as its UTF-8 bytes, in Shift-JIS; false when code
// page 932 has no such character.
bool EncodeShiftJisCharacter(std::string_view utf8Character, std::string& bytes);

}  // namespace sv
