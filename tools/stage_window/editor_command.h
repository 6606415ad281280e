// The editor command of `stagetool view --editor CMD`: CMD split into words
// as a POSIX shell splits them, with no expansion of any kind, and its
// placeholders filled in each word afterwards, so that a file name never
// becomes more than one argument or runs anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Words separated by blanks; 'single quotes' keep everything, "double
// quotes" keep everything but \" \\ \$ \` and a backslash-newline, a
// backslash outside quotes keeps the next character. $, `, *, ~ and the
// like are plain characters. False, with `error`, for an unclosed quote, a
// trailing backslash or no word at all.
bool SplitCommandWords(std::string_view command, std::vector<std::string>& words, std::string& error);

// Each word with %{file}, %{line} and %{column} replaced.
std::vector<std::string> FillPlaceholders(const std::vector<std::string>& words, const std::string& file, int line,
                                          int column);

}  // namespace sv
