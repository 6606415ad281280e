// The choice of a Japanese face on Windows: the one asked for where the
// fonts folder has it, the faces every installation has, the face shipped
// beside the program, and bold and italic made where the face has none.
#include "platform/sdl/windows_faces.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace sv {
namespace {

// kFonts ends without a separator and kProgram ends with one, so Font adds a backslash while
// Shipped appends the file name directly.
constexpr const char* kFonts = "C:\\Windows\\Fonts";
constexpr const char* kProgram = "C:\\スタジオ\\stageview\\";

// One row of the table. The name becomes the test's suffix, so it must be unique and made of
// letters, digits or underscores. The path is a borrowed pointer and has to outlive the row.
struct FaceCase {
  const char* name;
  std::vector<std::string> files;  // what exists, by full path
  const char* face;
  int thickness;
  bool italic;
  const char* path;  // nullptr when no face is found
  // Position of the face inside its file: "Meiryo UI" is expected at 2 in meiryo.ttc, while a
  // plain file such as ipag.ttf gives 0.
  int index;
  // Expected true only where a bold weight finds no bold file. Thickness 7 with just meiryo.ttc
  // present gives true; with meiryob.ttc there too, that file is chosen and this stays false.
  bool emboldened;
  bool slanted;
};

std::string Font(const char* file) { return std::string(kFonts) + "\\" + file; }
std::string Shipped() { return std::string(kProgram) + "ipag.ttf"; }

// The order here decides nothing, since the test copies the list into a set. "Arial" ends at
// YuGothR.ttc because the chooser asks for that file first.
const std::vector<std::string> kEveryFace = {Font("YuGothR.ttc"), Font("YuGothB.ttc"),  Font("meiryo.ttc"),
                                             Font("meiryob.ttc"), Font("msgothic.ttc"), Shipped()};

FontSpec Asking(const char* face) {
  FontSpec spec;
  spec.face = face;
  return spec;
}

// Instantiation registers these cases as Faces/WindowsFaces, which keeps them apart from the plain
// TEST cases further down that use WindowsFaces as their suite name.
class WindowsFaces : public ::testing::TestWithParam<FaceCase> {};

TEST_P(WindowsFaces, ChoosesTheFileAndWhatToSynthesise) {
  const FaceCase& c = GetParam();
  // Lookup is by exact spelling, so a request for "mEIRYO" passes only if the chooser builds the
  // path as meiryo.ttc.
  const std::set<std::string> files(c.files.begin(), c.files.end());
  FontSpec wanted = Asking(c.face);
  wanted.thickness = c.thickness;
  wanted.italic = c.italic;
  const std::optional<FontFile> file = ChooseWindowsFace(wanted, FaceFolders{kFonts, kProgram},
                                                         [&](const std::string& path) { return files.contains(path); });
  if (c.path == nullptr) {
    // The streamed path is evaluated only when the expectation fails, which is when the optional
    // holds a value.
    EXPECT_FALSE(file.has_value()) << file->path;
    return;
  }
  // ASSERT leaves the test here, so the lines below never dereference an empty optional.
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->path, c.path);
  EXPECT_EQ(file->index, c.index);
  EXPECT_EQ(file->emboldened, c.emboldened);
  EXPECT_EQ(file->slanted, c.slanted);
}

// The rows keep c_str() pointers into these strings, so they must be named objects that live for
// the whole run; a temporary from Font would leave a dangling pointer.
const std::string kMeiryo = Font("meiryo.ttc");
const std::string kMeiryoBold = Font("meiryob.ttc");
const std::string kYuGothic = Font("YuGothR.ttc");
const std::string kYuGothicBold = Font("YuGothB.ttc");
const std::string kMsGothic = Font("msgothic.ttc");
const std::string kShipped = Shipped();

// Together the fallback rows fix the order Yu Gothic, MS Gothic, shipped face: each lists the
// later candidates as present too. Thicknesses 6 and 7 mark the edge between regular and bold.
INSTANTIATE_TEST_SUITE_P(
    Faces, WindowsFaces,
    ::testing::Values(
        FaceCase{"JapaneseNameOfAFaceThatIsThere", kEveryFace, "メイリオ", -1, false, kMeiryo.c_str(), 0, false, false},
        FaceCase{"EnglishNameInAnyCase", kEveryFace, "mEIRYO", -1, false, kMeiryo.c_str(), 0, false, false},
        FaceCase{"FaceLaterInACollection", kEveryFace, "Meiryo UI", -1, false, kMeiryo.c_str(), 2, false, false},
        FaceCase{"FullWidthName", kEveryFace, "ＭＳ Ｐゴシック", -1, false, kMsGothic.c_str(), 2, false, false},
        FaceCase{"YuGothicFirstWhenTheFaceIsMissing",
                 {kYuGothic, kMsGothic, kShipped},
                 "メイリオ",
                 -1,
                 false,
                 kYuGothic.c_str(),
                 0,
                 false,
                 false},
        FaceCase{"MsGothicWhenItIsTheOnlyOne",
                 {kMsGothic, kShipped},
                 "メイリオ",
                 -1,
                 false,
                 kMsGothic.c_str(),
                 0,
                 false,
                 false},
        FaceCase{"UnknownFaceFallsBackInOrder", kEveryFace, "Arial", -1, false, kYuGothic.c_str(), 0, false, false},
        FaceCase{
            "ShippedFaceWhenTheSystemHasNone", {kShipped}, "メイリオ", -1, false, kShipped.c_str(), 0, false, false},
        FaceCase{"NothingAtAll", {}, "メイリオ", -1, false, nullptr, 0, false, false},
        FaceCase{"SemiBoldIsTheRegularFace", kEveryFace, "メイリオ", 6, false, kMeiryo.c_str(), 0, false, false},
        FaceCase{"BoldFromTheBoldFile", kEveryFace, "メイリオ", 7, false, kMeiryoBold.c_str(), 0, false, false},
        FaceCase{"BoldFromTheBoldCollection", kEveryFace, "Yu Gothic UI", 9, false, kYuGothicBold.c_str(), 1, false,
                 false},
        FaceCase{"BoldMadeWithoutABoldFile", {kMeiryo}, "メイリオ", 7, false, kMeiryo.c_str(), 0, true, false},
        FaceCase{"BoldMadeForAFaceThatHasNone", kEveryFace, "MS Gothic", 8, false, kMsGothic.c_str(), 0, true, false},
        FaceCase{"BoldMadeForTheShippedFace", {kShipped}, "メイリオ", 9, false, kShipped.c_str(), 0, true, false},
        FaceCase{"ItalicIsAlwaysMade", kEveryFace, "メイリオ", -1, true, kMeiryo.c_str(), 0, false, true},
        FaceCase{"BoldItalic", {kShipped}, "メイリオ", 7, true, kShipped.c_str(), 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The predicate refuses every path, so the search may go on, but only the first path asked for is
// kept. "D:\\Fonts/" must also come out with a single backslash before the file name.
TEST(WindowsFaces, FoldersWithOrWithoutTheirLastSeparatorGiveOnePath) {
  for (const char* fonts : {"D:\\Fonts", "D:\\Fonts\\", "D:\\Fonts/"}) {
    std::string asked;
    ChooseWindowsFace(Asking("Meiryo"), FaceFolders{fonts, ""}, [&](const std::string& path) {
      if (asked.empty()) asked = path;
      return false;
    });
    EXPECT_EQ(asked, "D:\\Fonts\\meiryo.ttc") << fonts;
  }
}

// The predicate accepts everything, so a path tried for the empty fonts folder would have been
// taken at once. The program folder, given here without a closing separator, still yields one
// well-formed path.
TEST(WindowsFaces, AnUnknownFontsFolderLeavesTheShippedFace) {
  std::vector<std::string> asked;
  const std::optional<FontFile> file =
      ChooseWindowsFace(Asking("メイリオ"), FaceFolders{"", "E:\\sv"}, [&](const std::string& path) {
        asked.push_back(path);
        return true;
      });
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->path, "E:\\sv\\ipag.ttf");
  EXPECT_EQ(asked, std::vector<std::string>{"E:\\sv\\ipag.ttf"}) << "nothing is looked for in no folder";
}

}  // namespace
}  // namespace sv
