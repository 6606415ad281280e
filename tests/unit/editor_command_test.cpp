// The editor command: split into words as a shell splits them, with nothing
// expanded, and the placeholders filled after the split.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/stage_window/editor_command.h"

namespace sv {
namespace {

// Checks the two steps that turn an editor command into arguments. A table of command strings goes
// through SplitCommandWords, one run per row, and a separate test hands words that are already
// split to FillPlaceholders. A row with no words stands for a command that must be refused with an
// error text.
struct SplitCase {
  const char* name;
  std::string command;
  std::vector<std::string> words;  // empty: refused
};

// GoogleTest finds this by argument-dependent lookup and shows a case by its name instead of
// dumping its bytes. The constraint keeps it off types without a name member.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, SplitsAsAShellWouldAndExpandsNothing) {
  std::vector<std::string> words;
  std::string error;
  const bool split = SplitCommandWords(GetParam().command, words, error);
  EXPECT_EQ(split, !GetParam().words.empty()) << error;
  if (split) {
    EXPECT_EQ(words, GetParam().words);
  } else {
    EXPECT_FALSE(error.empty());
  }
}

// Inside double quotes a backslash goes only where it escapes something: "\$HOME" gives $HOME, but
// "g\h" keeps its backslash. Outside quotes \'c gives 'c.
INSTANTIATE_TEST_SUITE_P(
    Commands, SplitTable,
    ::testing::Values(
        SplitCase{"Blanks", "  code\t-g  %{file}:%{line}:%{column} ", {"code", "-g", "%{file}:%{line}:%{column}"}},
        SplitCase{"SingleQuotesKeepEverything", R"(a 'b  c' 'd"\$x')", {"a", "b  c", R"(d"\$x)"}},
        SplitCase{"DoubleQuotesKeepBlanksAndEscapes",
                  R"("a b" "c\"d" "e\\f" "g\h" "\$HOME")",
                  {"a b", "c\"d", "e\\f", "g\\h", "$HOME"}},
        SplitCase{"BackslashKeepsTheNextCharacter", R"(a\ b \'c \\)", {"a b", "'c", "\\"}},
        SplitCase{
            "QuotesJoinIntoOneWord", R"(+call\ cursor\(%{line},'%{column}'\))", {"+call cursor(%{line},%{column})"}},
        SplitCase{"EmptyQuotesAreAWord", "a '' \"\"", {"a", "", ""}},
        SplitCase{"BackslashNewlineJoinsLines", "a \\\n b", {"a", "b"}},
        SplitCase{"NothingIsExpanded",
                  "echo $HOME `id` $(id) *.txt ~ ; rm -rf x | y",
                  {"echo", "$HOME", "`id`", "$(id)", "*.txt", "~", ";", "rm", "-rf", "x", "|", "y"}},
        SplitCase{"UnclosedSingleQuote", "vim 'x", {}}, SplitCase{"UnclosedDoubleQuote", "vim \"x", {}},
        SplitCase{"TrailingBackslash", "vim x\\", {}}, SplitCase{"Empty", "  \t ", {}}));

TEST(EditorCommand, PlaceholdersAreFilledInsideEachWordAfterTheSplit) {
  const std::vector<std::string> words = {"ed", "+%{line}:%{column}", "%{file}", "--at=%{file}@%{line}"};
  // A name with blanks, quotes and placeholders of its own stays one
  // argument, as it is.
  const std::string file = "/tmp/my stage's \"%{line}\" $(id).txt";
  // The %{line} within the file name must come out untouched, so filled-in text is not scanned
  // again; a second pass would turn it into 7.
  EXPECT_EQ(FillPlaceholders(words, file, 7, 140),
            (std::vector<std::string>{"ed", "+7:140", file, "--at=" + file + "@7"}));
}

}  // namespace
}  // namespace sv
