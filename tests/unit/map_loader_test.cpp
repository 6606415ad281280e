// The map file's row rules, through LoadMapData and the kit's line read:
// file bytes in; rows, MapWidth and ScrollColumn out.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "map/map_data.h"
#include "platform/testing/recording_kit.h"
#include "tests/support/map_text.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::Concat;
using testing::Digits;
using testing::Lines;
using testing::Repeat;
using testing::RowText;
using testing::ScratchDir;

// Every row terminated within 255 bytes and its bytes 256 to 511 zero.
void ExpectRowsWellFormed(const MapState& map) {
  for (int r = 0; r < kMapRows; ++r) {
    const auto& row = map.MapData[static_cast<std::size_t>(r)];
    EXPECT_LE(RowLength(map, r), 255) << "row " << r;
    for (int i = 256; i < kRowBytes; ++i)
      ASSERT_EQ(row[static_cast<std::size_t>(i)], 0) << "row " << r << " byte " << i;
  }
}

struct LoaderCase {
  std::string name;
  std::string file;
  int scrollBefore;
  std::vector<std::string> rows;  // rows 0.. as text; rows past the list stay empty
  int width;
  int scrollAfter;
};

void PrintTo(const LoaderCase& c, std::ostream* os) { *os << c.name; }

class LoaderTable : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderTable, RowsWidthAndScroll) {
  const LoaderCase& c = GetParam();
  ScratchDir dir;
  dir.Write("media/mapdata.txt", c.file);
  RecordingKit kit;
  kit.fileRoot = dir.Path();
  MapState map;
  map.ScrollColumn = c.scrollBefore;

  LoadMapData(kit, map);

  for (int r = 0; r < kMapRows; ++r) {
    std::string expected = r < static_cast<int>(c.rows.size()) ? c.rows[static_cast<std::size_t>(r)] : "";
    EXPECT_EQ(RowText(map, r), expected) << "row " << r;
  }
  EXPECT_EQ(map.MapWidth, c.width);
  EXPECT_EQ(map.ScrollColumn, c.scrollAfter);
  ExpectRowsWellFormed(map);
  EXPECT_EQ(kit.OpenFileCount(), 0u) << "the file stays open after the load";
}

const std::string kLine254 = Digits(254);
const std::string kLine255 = Digits(255);
const std::string kLine300 = Digits(300);

INSTANTIATE_TEST_SUITE_P(
    RowRules, LoaderTable,
    ::testing::Values(
        LoaderCase{"TwelveLinesOf40", Lines(Repeat(12, Digits(40))), 20, Repeat(12, Digits(40)), 40, 8},
        LoaderCase{"ScrollInsideTheMapKept", Lines(Repeat(12, Digits(100))), 30, Repeat(12, Digits(100)), 100, 30},
        LoaderCase{"BlankLineIsAnEmptyRow", Lines({"111", "", "222"}), 0, {"111", "", "222"}, 3, 0},
        LoaderCase{"ThirteenthLineNeverRead",
                   Lines({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}),
                   0,
                   {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
                   1,
                   0},
        LoaderCase{"Line255AddsAnEmptyRow", Lines({kLine255, "222"}), 0, {kLine255, "", "222"}, 255, 0},
        LoaderCase{"Line254KeepsItsCr", Lines({kLine254, "222", "333"}), 0, {kLine254 + "\r", "\n222", "333"}, 255, 0},
        LoaderCase{"Line300GoesOnInTheNextRow",
                   Lines({kLine300, "222"}),
                   0,
                   {kLine300.substr(0, 255), kLine300.substr(255), "222"},
                   255,
                   0},
        LoaderCase{
            "LfOnlyFilesRunTogether",
            Lines(Repeat(4, Digits(100)), "\n"),
            0,
            {Lines(Repeat(4, Digits(100)), "\n").substr(0, 255), Lines(Repeat(4, Digits(100)), "\n").substr(255)},
            255,
            0},
        LoaderCase{
            "ByteOrderMarkIsContent", Lines({"\xEF\xBB\xBF" + Digits(40)}), 0, {"\xEF\xBB\xBF" + Digits(40)}, 43, 0},
        LoaderCase{"ZeroByteEndsRowAndSkipsTheRestRead",
                   "12" + std::string(1, '\0') + std::string(252, '3') + Lines({"4444", "5555"}),
                   0,
                   {"12", "4444", "5555"},
                   2,
                   0},
        LoaderCase{"LeadByteSwallowsTheCr", Lines({"11\x81", "2222", "3333"}), 0, {"11\x81\r\n2222", "3333"}, 9, 0},
        LoaderCase{"PairNeverSplitAtThe255thByte",
                   Lines({kLine254 + "\x82\xA0", "222"}),
                   0,
                   {kLine254, "\x82\xA0", "222"},
                   254,
                   0},
        LoaderCase{"LoneCrAndLfAreCharacters", Lines({"1\r1\n1", "22"}), 0, {"1\r1\n1", "22"}, 5, 0},
        LoaderCase{"LastLineWithoutCrLf", Lines({"111"}) + "222", 0, {"111", "222"}, 3, 0},
        LoaderCase{"FinalCrLfAddsNoRow", Lines({"111", "222"}), 0, {"111", "222"}, 3, 0},
        LoaderCase{"EmptyFileChangesNothing", "", 5, {}, 0, 0},
        LoaderCase{"LoneLeadByteAtTheEndEmptiesTheRowsLeft", Lines({"1111"}) + "\x81", 0, {"1111"}, 4, 0},
        // A map narrower than the view never scrolls below column 0.
        LoaderCase{"NarrowMapScrollsFromZero", Lines(Repeat(12, Digits(10))), 3, Repeat(12, Digits(10)), 10, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each rule of the line read at each place in a row: its first byte, one in
// the middle, and the last two of the 255 a row holds, where a rule of two
// bytes no longer fits. The row holds `offset` plain bytes, then the rule's.
struct RowPlace {
  const char* name;
  int offset;
};

const RowPlace kRowPlaces[] = {{"First", 0}, {"Middle", 127}, {"BeforeLast", 253}, {"Last", 254}};

// Row 0 is the plain bytes and `rowTail`; `laterRows` follow it.
struct RowOutcome {
  std::string rowTail;
  std::vector<std::string> laterRows;
};

struct RowRule {
  const char* name;
  std::string bytes;
  std::array<RowOutcome, std::size(kRowPlaces)> at;  // by place
};

const RowRule kRowRules[] = {
    // At the last byte the LF is past the 255th: the CR stays in the row.
    {"CrLfEndsTheRow", "\r\nAB\r\n", {{{"", {"AB"}}, {"", {"AB"}}, {"", {"AB"}}, {"\r", {"\nAB"}}}}},
    {"LoneCrIsText", "\rX\r\nAB\r\n", {{{"\rX", {"AB"}}, {"\rX", {"AB"}}, {"\rX", {"", "AB"}}, {"\r", {"X", "AB"}}}}},
    {"LoneLfIsText", "\nX\r\nAB\r\n", {{{"\nX", {"AB"}}, {"\nX", {"AB"}}, {"\nX", {"", "AB"}}, {"\n", {"X", "AB"}}}}},
    // What the read took past the zero byte is skipped, line ends and all:
    // the next row starts after the 255th byte.
    {"ZeroByteEndsTheRowAndSkipsTheRestRead",
     std::string(1, '\0') + "x\r\n" + std::string(252, 'y') + "\r\nAB\r\n",
     {{{"", {"y", "AB"}},
       {"", {std::string(128, 'y'), "AB"}},
       {"", {"", std::string(252, 'y'), "AB"}},
       {"", {"x", std::string(252, 'y'), "AB"}}}}},
    // A pair is never split: at the last byte it begins the next row.
    {"LeadByteTakesTheNextByte",
     "\x81\x40\r\nAB\r\n",
     {{{"\x81\x40", {"AB"}}, {"\x81\x40", {"AB"}}, {"\x81\x40", {"", "AB"}}, {"", {"\x81\x40", "AB"}}}}},
    {"LeadByteTakesTheCr",
     "\x81\r\nAB\r\nCD\r\n",
     {{{"\x81\r\nAB", {"CD"}}, {"\x81\r\nAB", {"CD"}}, {"\x81\r", {"\nAB", "CD"}}, {"", {"\x81\r\nAB", "CD"}}}}},
    // The pair takes the zero byte, so the row ends only at the CR LF; its
    // text still stops at the zero byte.
    {"LeadByteTakesAZeroByte",
     "\x81" + std::string(1, '\0') + "AB\r\nCD\r\n",
     {{{"\x81", {"CD"}}, {"\x81", {"CD"}}, {"\x81", {"AB", "CD"}}, {"", {"\x81", "CD"}}}}},
};

std::vector<LoaderCase> RowRulesAtEachPlace() {
  std::vector<LoaderCase> cases;
  for (const RowRule& rule : kRowRules) {
    for (std::size_t p = 0; p < std::size(kRowPlaces); ++p) {
      const std::string before = Digits(kRowPlaces[p].offset);
      std::vector<std::string> rows = Concat({before + rule.at[p].rowTail}, rule.at[p].laterRows);
      const int width = static_cast<int>(rows[0].size());
      cases.push_back(
          {std::string(rule.name) + "At" + kRowPlaces[p].name, before + rule.bytes, 0, std::move(rows), width, 0});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RowRulesAtEachPlace, LoaderTable, ::testing::ValuesIn(RowRulesAtEachPlace()),
                         [](const auto& info) { return info.param.name; });

// The Shift-JIS lead bytes are 0x81 to 0x9F and 0xE0 to 0xFC: each bound
// and the byte just past it, in every place where taking a pair changes
// the rows.
struct LeadByteBound {
  unsigned char byte;
  bool lead;
};

const LeadByteBound kLeadByteBounds[] = {
    {0x80, false}, {0x81, true}, {0x9F, true}, {0xA0, false}, {0xDF, false}, {0xE0, true}, {0xFC, true}, {0xFD, false},
};

struct LeadBytePlace {
  const char* name;
  std::string (*file)(const std::string& b);
  // The rows as a lead byte makes them, and as any other byte does; the rows
  // past them keep what they held, or come out empty where `emptiesTheRest`.
  std::vector<std::string> (*leadRows)(const std::string& b);
  std::vector<std::string> (*otherRows)(const std::string& b);
  bool emptiesTheRest = false;  // for a lead byte only
};

const LeadBytePlace kLeadBytePlaces[] = {
    {"before CR LF",
     [](const std::string& b) {
       return Lines({"11" + b, "2222", "3333"});
     },
     // The pair takes the CR; the LF is a character and the row runs on.
     [](const std::string& b) {
       return std::vector<std::string>{"11" + b + "\r\n2222", "3333"};
     },
     [](const std::string& b) {
       return std::vector<std::string>{"11" + b, "2222", "3333"};
     }},
    {"as byte 255 of a row",
     [](const std::string& b) {
       return Lines({Digits(254) + b + "A", "222"});
     },
     [](const std::string& b) {
       return std::vector<std::string>{Digits(254), b + "A", "222"};
     },
     [](const std::string& b) {
       return std::vector<std::string>{Digits(254) + b, "A", "222"};
     }},
    // A lead byte with nothing after it begins every row left, each empty.
    {"as the file's last byte", [](const std::string& b) { return Lines({"1111"}) + "22" + b; },
     [](const std::string&) {
       return std::vector<std::string>{"1111", "22"};
     },
     [](const std::string& b) {
       return std::vector<std::string>{"1111", "22" + b};
     },
     true},
    // The pair takes the zero byte, so the row ends only at the CR LF (its
    // text still stops at the zero byte); a zero byte on its own skips the
    // rest of what was read, here the whole file.
    {"before a zero byte",
     [](const std::string& b) {
       return "11" + b + std::string(1, '\0') + Lines({"333", "4444"});
     },
     [](const std::string& b) {
       return std::vector<std::string>{"11" + b, "4444"};
     },
     [](const std::string& b) { return std::vector<std::string>{"11" + b}; }},
};

TEST(LeadBytes, BoundsOfTheLeadByteRangesInEveryPlaceFreshAndOnReload) {
  const std::string older = Digits(100, "234");
  for (const LeadByteBound& bound : kLeadByteBounds) {
    const std::string b(1, static_cast<char>(bound.byte));
    for (const LeadBytePlace& place : kLeadBytePlaces) {
      for (bool reload : {false, true}) {
        SCOPED_TRACE(::testing::Message() << std::hex << "byte 0x" << static_cast<int>(bound.byte) << " " << place.name
                                          << (reload ? ", reload over a longer map" : ", fresh load"));
        ScratchDir dir;
        RecordingKit kit;
        kit.fileRoot = dir.Path();
        MapState map;
        if (reload) {
          dir.Write("media/mapdata.txt", Lines(Repeat(12, older)));
          LoadMapData(kit, map);
        }
        dir.Write("media/mapdata.txt", place.file(b));
        LoadMapData(kit, map);

        const std::vector<std::string> rows = bound.lead ? place.leadRows(b) : place.otherRows(b);
        const std::string rest = reload && !(bound.lead && place.emptiesTheRest) ? older : "";
        for (int r = 0; r < kMapRows; ++r) {
          const auto index = static_cast<std::size_t>(r);
          EXPECT_EQ(RowText(map, r), index < rows.size() ? rows[index] : rest) << "row " << r;
        }
        EXPECT_EQ(map.MapWidth, static_cast<int>(rows[0].size()));
        ExpectRowsWellFormed(map);
      }
    }
  }
}

class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest() { kit.fileRoot = dir.Path(); }
  void WriteMap(const std::string& bytes) { dir.Write("media/mapdata.txt", bytes); }

  ScratchDir dir;
  RecordingKit kit;
  MapState map;
};

TEST_F(LoaderTest, OpensReadsTwelveRowsAndCloses) {
  WriteMap(Lines(Repeat(12, Digits(40))));
  LoadMapData(kit, map);
  std::vector<std::string> expected = {"OpenTextFile"};
  for (int r = 0; r < kMapRows; ++r) expected.emplace_back("ReadLine");
  expected.emplace_back("CloseFile");
  EXPECT_EQ(kit.CallNames(), expected);
  EXPECT_EQ(kit.calls[0].args, "media\\mapdata.txt");
  EXPECT_EQ(kit.calls[1].args, "256");
}

TEST_F(LoaderTest, NarrowerReloadPullsTheScrollBackWiderKeepsIt) {
  WriteMap(Lines(Repeat(12, Digits(100))));
  LoadMapData(kit, map);
  map.ScrollColumn = 20;
  WriteMap(Lines(Repeat(12, Digits(40))));
  LoadMapData(kit, map);
  EXPECT_EQ(map.MapWidth, 40);
  EXPECT_EQ(map.ScrollColumn, 8);
  WriteMap(Lines(Repeat(12, Digits(200))));
  LoadMapData(kit, map);
  EXPECT_EQ(map.MapWidth, 200);
  EXPECT_EQ(map.ScrollColumn, 8);
}

TEST_F(LoaderTest, ShorterFileLeavesTheRowsItDoesNotReach) {
  WriteMap(Lines(Repeat(12, Digits(60))));
  LoadMapData(kit, map);
  WriteMap(Lines(Repeat(5, Digits(60, "234"))));
  LoadMapData(kit, map);
  for (int r = 0; r < kMapRows; ++r) EXPECT_EQ(RowText(map, r), Digits(60, r < 5 ? "234" : "123")) << "row " << r;
}

TEST_F(LoaderTest, UnreadableFileChangesNothingButTheBounds) {
  WriteMap(Lines(Repeat(12, Digits(80))));
  LoadMapData(kit, map);
  map.ScrollColumn = 40;
  const MapState before = map;

  struct Spoiler {
    const char* name;
    void (*spoil)(const ScratchDir&);
  };
  const Spoiler spoilers[] = {
      {"deleted", [](const ScratchDir& d) { d.Remove("media/mapdata.txt"); }},
      {"a folder in its place", [](const ScratchDir& d) { d.MakeDir("media/mapdata.txt"); }},
  };
  for (const Spoiler& s : spoilers) {
    SCOPED_TRACE(s.name);
    s.spoil(dir);
    LoadMapData(kit, map);
    EXPECT_EQ(map.MapData, before.MapData);
    EXPECT_EQ(map.MapWidth, 80);
    EXPECT_EQ(map.ScrollColumn, 40);
    EXPECT_EQ(kit.OpenFileCount(), 0u);
  }
}

TEST_F(LoaderTest, FirstLoadOfAMissingFileLeavesAnEmptyMapAtColumnZero) {
  LoadMapData(kit, map);
  EXPECT_EQ(map.MapWidth, 0);
  EXPECT_EQ(map.ScrollColumn, 0);
  ExpectRowsWellFormed(map);
}

TEST_F(LoaderTest, RowKeepsTheBytesReadPastItsEnd) {
  // The line read leaves the LF and the next line's start after the zero
  // byte; the view must not show them (see the map view tests).
  WriteMap(Lines({"11", "2222"}));
  LoadMapData(kit, map);
  EXPECT_EQ(std::memcmp(map.MapData[0].data(), "11\0\n2222", 8), 0);
}

}  // namespace
}  // namespace sv
