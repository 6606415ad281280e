// Import's reading of base64 layer data against the base64 rules: the
// alphabet, where padding may stand and how much, whole groups of four, the
// white space Tiled writes, bits the padding drops, no text at all. Each text
// is either read as the stage its bytes make or refused on its line.
#include <gtest/gtest.h>

#include "tests/tiled/map_fixtures.h"
#include "tests/tiled/stage_table.h"

namespace sv::testing {
namespace {

// Found by argument lookup for the cases declared here.
using ::sv::testing::PrintTo;

// A TMX map of one line of `cells` cells, the data's text on line 5 as it is
// given. Its gids 50, 51, 52 are the bytes '1', '2', '3'; as words they are
// MgAAAA== for one cell, MgAAADMAAAA= for two, MgAAADMAAAA0AAAA for three.
std::string OneLine(int cells, const std::string& text) {
  const std::string size = "width=\"" + std::to_string(cells) + R"(" height="1")";
  return Tmx("<data encoding=\"base64\">" + text + "</data>", kStageTileset, size + " infinite=\"0\"", "stage", size);
}

// The 4 x 2 JSON map with `text` as its base64 data on line 5: JSON can
// carry characters XML cannot.
std::string JsonText(const std::string& text) { return Json("\"" + text + "\"", R"(, "encoding":"base64")"); }

// The JSON map's gids, 50 and 51 and six empty cells: a text of 44 digits.
const std::string kJsonWords = Base64(Words({50, 51, 0, 0, 0, 0, 0, 0}));

struct Base64Case {
  const char* name;
  std::string map;
  std::string stage;    // what import writes, or "" where
  std::string refusal;  // it refuses: the file's line and the message
};

class Base64Data : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Data, ReadOrRefusedOnItsLine) {
  const Base64Case& c = GetParam();
  StageFolder folder;
  const bool json = c.map.starts_with("{");
  const std::string file = json ? "map.json" : "map.tmx";
  folder.Dir().Write(file, c.map);

  const ToolRun run = Stagetool({"import", "-o", "-", file});

  if (c.refusal.empty()) {
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.out, c.stage);
  } else {
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.errors, "stagetool: " + file + ":" + c.refusal + "\n");
    EXPECT_EQ(run.out, "");
  }
}

const std::string kCorrupt = "5: corrupt base64 layer data";

INSTANTIATE_TEST_SUITE_P(
    Texts, Base64Data,
    ::testing::Values(
        // As Tiled writes it: on a line of its own, indented.
        Base64Case{"TwoPadsOnALineOfTheirOwn", OneLine(1, "\n   MgAAAA==\n  "), "1\r\n", ""},
        Base64Case{"OnePad", OneLine(2, "MgAAADMAAAA="), "12\r\n", ""},
        Base64Case{"NoPadding", OneLine(3, "MgAAADMAAAA0AAAA"), "123\r\n", ""},
        Base64Case{"WhiteSpaceInsideGroups", OneLine(3, "Mg AA\tAD\nMAAAA0\n AAAA"), "123\r\n", ""},
        Base64Case{"WhiteSpaceBetweenThePads", OneLine(1, "MgAAAA=\n="), "1\r\n", ""},
        Base64Case{"CrLfInsideTheText",
                   JsonText("\\r\\n" + kJsonWords.substr(0, 20) + "\\r\\n" + kJsonWords.substr(20)), "12\r\n\r\n", ""},
        // No text is no bytes: right only for a layer of no cells.
        Base64Case{"EmptyForNoCells", OneLine(0, ""), "\r\n", ""},
        Base64Case{"Empty", OneLine(1, ""), "", "5: layer data of the wrong size: 0 cells where the layer has 1"},
        Base64Case{"OnlyWhiteSpace", OneLine(1, "\n   \n  "), "",
                   "5: layer data of the wrong size: 0 cells where the layer has 1"},

        Base64Case{"OutsideTheAlphabet", OneLine(1, "MgAA*AA=="), "", kCorrupt},
        Base64Case{"UrlSafeDigits", OneLine(1, "Mg-A_A=="), "", kCorrupt},
        Base64Case{"NonAsciiLetter",
                   OneLine(1,
                           "MgAA\xC3\x84"
                           "AA=="),
                   "", kCorrupt},
        Base64Case{"ZeroCharacter", JsonText("MgAA\\u0000" + kJsonWords.substr(4)), "", "5: corrupt base64 layer data"},
        // Only the white space Tiled writes is skipped.
        Base64Case{"FormFeed", JsonText("MgAA\\f" + kJsonWords.substr(4)), "", "5: corrupt base64 layer data"},

        Base64Case{"PadFirstInAGroup", OneLine(1, "MgAA=AAA"), "", kCorrupt},
        Base64Case{"ThreePads", OneLine(1, "MgAAA==="), "", kCorrupt},
        Base64Case{"OnlyPads", OneLine(1, "===="), "", kCorrupt},
        Base64Case{"DataAfterAPad", OneLine(1, "MgAAAA=A"), "", kCorrupt},
        Base64Case{"PadAfterAPaddedGroup", OneLine(1, "MgAAAA==="), "", kCorrupt},
        Base64Case{"TwoPaddedTextsInARow", OneLine(2, "MgAAAA==MwAAAA=="), "", kCorrupt},
        Base64Case{"OnePadWhereTwoAreDue", OneLine(1, "MgAAAA="), "", kCorrupt},
        Base64Case{"PadsLeftOut", OneLine(1, "MgAAAA"), "", kCorrupt},
        Base64Case{"OneCharacterOver", OneLine(3, "MgAAADMAAAA0AAAAA"), "", kCorrupt},
        Base64Case{"OneCharacterShort", OneLine(3, "MgAAADMAAAA0AAA"), "", kCorrupt},
        // The bits the padding drops are zero in the one text of the bytes.
        Base64Case{"BitsUnderTwoPads", OneLine(1, "MgAAAB=="), "", kCorrupt},
        Base64Case{"BitsUnderOnePad", OneLine(2, "MgAAADMAAAB="), "", kCorrupt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sv::testing
