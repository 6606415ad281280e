// A small state machine over the command's bytes: outside quotes, in single
// quotes, in double quotes.
#include "tools/stage_window/editor_command.h"

#include <utility>

namespace sv {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The characters a backslash escapes inside double quotes.
bool EscapedInDoubleQuotes(char c) { return c == '"' || c == '\\' || c == '$' || c == '`' || c == '\n'; }

void ReplaceAll(std::string& word, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = word.find(placeholder); at != std::string::npos; at = word.find(placeholder, at)) {
    word.replace(at, placeholder.size(), value);
    at += value.size();
  }
}

}  // namespace

bool SplitCommandWords(std::string_view command, std::vector<std::string>& words, std::string& error) {
  enum class Quote { None, Single, Double } quote = Quote::None;
  std::string word;
  bool inWord = false;  // '' makes an empty word
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (quote == Quote::Single) {
      if (c == '\'')
        quote = Quote::None;
      else
        word += c;
    } else if (quote == Quote::Double) {
      if (c == '"') {
        quote = Quote::None;
      } else if (c == '\\' && i + 1 < command.size() && EscapedInDoubleQuotes(command[i + 1])) {
        if (command[++i] != '\n') word += command[i];
      } else {
        word += c;
      }
    } else if (IsBlank(c)) {
      if (inWord) words.push_back(std::exchange(word, {}));
      inWord = false;
    } else if (c == '\\') {
      if (++i == command.size()) {
        error = "the editor command ends in a backslash";
        return false;
      }
      // A backslash-newline joins lines and is no character.
      if (command[i] == '\n') continue;
      word += command[i];
      inWord = true;
    } else {
      inWord = true;
      if (c == '\'')
        quote = Quote::Single;
      else if (c == '"')
        quote = Quote::Double;
      else
        word += c;
    }
  }
  if (quote != Quote::None) {
    error = std::string("the editor command has an unclosed ") + (quote == Quote::Single ? "'" : "\"");
    return false;
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) {
    error = "the editor command is empty";
    return false;
  }
  return true;
}

std::vector<std::string> FillPlaceholders(const std::vector<std::string>& words, const std::string& file, int line,
                                          int column) {
  std::vector<std::string> filled = words;
  for (std::string& word : filled) {
    // The file last, so that a file name holding "%{line}" stays as it is.
    ReplaceAll(word, "%{line}", std::to_string(line));
    ReplaceAll(word, "%{column}", std::to_string(column));
    ReplaceAll(word, "%{file}", file);
  }
  return filled;
}

}  // namespace sv
