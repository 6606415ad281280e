// File names as the tools print them at the head of a FILE:LINE:COLUMN line,
// which editors and error lists read one line at a time.
#pragma once

#include <string>
#include <string_view>

namespace sv {

// `name` with every control character (C0, DEL, C1) and every byte that is
// not part of valid UTF-8 written as a C escape (\n, \r, \t, else \xHH), and
// a backslash as \\ where names may hold one: no name can end the line it
// heads or forge the next, a terminal shows it without acting on it, and the
// escapes can be read back. Where the backslash separates names, it prints
// as it stands, as editors and error lists there read paths. Any other name,
// in any script, prints exactly as it is.
std::string PrintedName(std::string_view name);

}  // namespace sv
