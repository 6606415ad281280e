// Which folder events end a save, over event sequences recorded with
// inotifywait while editors' ways of saving ran; and the real watch, with the
// kernel's own events, for each way.
#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/save_watch.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::ScratchDir;

constexpr const char* kFile = "mapdata.txt";

// One event as inotifywait --format '%e %f' prints it: "CLOSE_WRITE,CLOSE mapdata.txt".
struct RecordedEvent {
  std::uint32_t mask = 0;
  std::string name;
};

std::uint32_t MaskOf(const std::string& flag) {
  static const std::vector<std::pair<std::string, std::uint32_t>> kFlags = {{"ACCESS", IN_ACCESS},
                                                                            {"MODIFY", IN_MODIFY},
                                                                            {"ATTRIB", IN_ATTRIB},
                                                                            {"CLOSE_WRITE", IN_CLOSE_WRITE},
                                                                            {"CLOSE_NOWRITE", IN_CLOSE_NOWRITE},
                                                                            {"CLOSE", 0},
                                                                            {"OPEN", IN_OPEN},
                                                                            {"MOVED_FROM", IN_MOVED_FROM},
                                                                            {"MOVED_TO", IN_MOVED_TO},
                                                                            {"CREATE", IN_CREATE},
                                                                            {"DELETE", IN_DELETE},
                                                                            {"ISDIR", IN_ISDIR},
                                                                            {"Q_OVERFLOW", IN_Q_OVERFLOW}};
  for (const auto& [name, mask] : kFlags) {
    if (name == flag) return mask;
  }
  throw std::invalid_argument("unknown event " + flag);
}

RecordedEvent Parse(const std::string& line) {
  const std::size_t space = line.find(' ');
  RecordedEvent event;
  event.name = space == std::string::npos ? "" : line.substr(space + 1);
  std::stringstream flags(line.substr(0, space));
  for (std::string flag; std::getline(flags, flag, ',');) event.mask |= MaskOf(flag);
  return event;
}

struct SaveCase {
  const char* name;
  std::vector<std::string> events;
  std::optional<std::size_t> reloadAt;  // the one event that ends a save; none for no reload
};

const std::vector<SaveCase> kSaveCases = {
    {"InPlace", {"OPEN mapdata.txt", "MODIFY mapdata.txt", "CLOSE_WRITE,CLOSE mapdata.txt"}, 2},
    {"SeveralWrites",
     {"OPEN mapdata.txt", "MODIFY mapdata.txt", "MODIFY mapdata.txt", "MODIFY mapdata.txt",
      "CLOSE_WRITE,CLOSE mapdata.txt"},
     4},
    {"TemporaryRenamedOver",
     {"CREATE .mapdata.txt.tmp", "OPEN .mapdata.txt.tmp", "MODIFY .mapdata.txt.tmp",
      "CLOSE_WRITE,CLOSE .mapdata.txt.tmp", "MOVED_FROM .mapdata.txt.tmp", "MOVED_TO mapdata.txt"},
     5},
    {"DeleteAndCreate",
     {"DELETE mapdata.txt", "CREATE mapdata.txt", "OPEN mapdata.txt", "MODIFY mapdata.txt",
      "CLOSE_WRITE,CLOSE mapdata.txt"},
     4},
    // Vim's backup by rename: the 4913 probe, the old file renamed to the
    // backup, a new file written, its mode set, the backup deleted.
    {"BackupRenamedAway",
     {"OPEN,ISDIR ", "CLOSE_NOWRITE,CLOSE,ISDIR ", "CREATE 4913", "OPEN 4913", "CLOSE_WRITE,CLOSE 4913", "ATTRIB 4913",
      "DELETE 4913", "MOVED_FROM mapdata.txt", "MOVED_TO mapdata.txt~", "CREATE mapdata.txt", "OPEN mapdata.txt",
      "MODIFY mapdata.txt", "CLOSE_WRITE,CLOSE mapdata.txt", "ATTRIB mapdata.txt", "DELETE mapdata.txt~"},
     12},
    // Vim writing in place: reads first, then writes with its mode set.
    {"ReadThenWrittenInPlace",
     {"OPEN mapdata.txt", "CLOSE_NOWRITE,CLOSE mapdata.txt", "OPEN mapdata.txt", "ACCESS mapdata.txt",
      "CLOSE_NOWRITE,CLOSE mapdata.txt", "OPEN mapdata.txt", "MODIFY mapdata.txt", "ATTRIB mapdata.txt",
      "CLOSE_WRITE,CLOSE mapdata.txt", "ATTRIB mapdata.txt"},
     8},
    {"Touched", {"OPEN mapdata.txt", "ATTRIB mapdata.txt", "CLOSE_WRITE,CLOSE mapdata.txt"}, 2},
    {"MovedIn", {"MOVED_FROM old.txt", "MOVED_TO mapdata.txt"}, 1},
    {"Deleted", {"DELETE mapdata.txt"}, std::nullopt},
    {"MovedAway", {"MOVED_FROM mapdata.txt", "MOVED_TO old.txt"}, std::nullopt},
    {"OnlyRead", {"OPEN mapdata.txt", "ACCESS mapdata.txt", "CLOSE_NOWRITE,CLOSE mapdata.txt"}, std::nullopt},
    {"OtherFileSaved",
     {"CREATE notes.txt", "OPEN notes.txt", "MODIFY notes.txt", "CLOSE_WRITE,CLOSE notes.txt"},
     std::nullopt},
    {"NameOnlyAlike",
     {"CLOSE_WRITE,CLOSE mapdata.txt~", "CLOSE_WRITE,CLOSE mapdata.tx", "MOVED_TO .mapdata.txt.swp"},
     std::nullopt},
    {"FolderOfTheSameName", {"CREATE,ISDIR mapdata.txt", "MOVED_TO,ISDIR mapdata.txt"}, std::nullopt},
    {"EventsLost", {"OPEN mapdata.txt", "Q_OVERFLOW "}, 1},
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class SaveDecisionTest : public ::testing::TestWithParam<SaveCase> {};

TEST_P(SaveDecisionTest, OneReloadAtTheEventThatEndsTheSave) {
  std::vector<std::size_t> reloads;
  const auto& events = GetParam().events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const RecordedEvent event = Parse(events[i]);
    if (EndsASave(event.mask, event.name, kFile)) reloads.push_back(i);
  }
  std::vector<std::size_t> expected;
  if (GetParam().reloadAt) expected.push_back(*GetParam().reloadAt);
  EXPECT_EQ(reloads, expected);
}

INSTANTIATE_TEST_SUITE_P(Recorded, SaveDecisionTest, ::testing::ValuesIn(kSaveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The real watch, on a scratch folder.
class SaveWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.Write(kFile, "old\r\n");
    std::string error;
    ASSERT_TRUE(watch.Start(Path(kFile), error)) << error;
  }

  std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }

  ScratchDir folder;
  SaveWatch watch;
};

TEST_F(SaveWatchTest, EachWayOfSavingGivesOneReloadOnceComplete) {
  // In place, in several writes: nothing until the file is closed.
  {
    std::ofstream out(Path(kFile), std::ios::binary | std::ios::trunc);
    out << "12" << std::flush;
    EXPECT_FALSE(watch.TakeSaves()) << "half-written";
    out << "3\r\n" << std::flush;
    EXPECT_FALSE(watch.TakeSaves()) << "still open";
  }
  EXPECT_TRUE(watch.TakeSaves()) << "in place";
  EXPECT_FALSE(watch.TakeSaves()) << "one reload per save";

  folder.Write(".mapdata.txt.tmp", "temp\r\n");
  EXPECT_FALSE(watch.TakeSaves()) << "the temporary file";
  std::filesystem::rename(Path(".mapdata.txt.tmp"), Path(kFile));
  EXPECT_TRUE(watch.TakeSaves()) << "renamed over";

  folder.Remove(kFile);
  EXPECT_FALSE(watch.TakeSaves()) << "deleted";
  folder.Write(kFile, "anew\r\n");
  EXPECT_TRUE(watch.TakeSaves()) << "created anew";

  folder.Write("notes.txt", "other\r\n");
  EXPECT_FALSE(watch.TakeSaves()) << "another file";
}

TEST_F(SaveWatchTest, ABurstReadAtOnceGivesOneReload) {
  folder.Write(kFile, "");
  folder.Write(kFile, "1\r\n");
  EXPECT_TRUE(watch.TakeSaves());
  EXPECT_FALSE(watch.TakeSaves());
}

TEST(SaveWatchStartTest, AFolderThatCannotBeWatchedSaysWhich) {
  ScratchDir folder;
  SaveWatch watch;
  std::string error;
  EXPECT_FALSE(watch.Start(folder.Path() + "/missing/mapdata.txt", error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_EQ(watch.Descriptor(), -1);
  EXPECT_FALSE(watch.TakeSaves());
}

}  // namespace
}  // namespace sv
