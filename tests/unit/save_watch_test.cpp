// Which folder events end a save, over event sequences recorded with
// inotifywait while editors' ways of saving ran; the real watch, with the
// kernel's own events, for each way, through links and folders replaced;
// and reads that take only a whole version.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/save_watch.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::ScratchDir;
using namespace std::chrono_literals;

constexpr const char* kFile = "mapdata.txt";

// One event as inotifywait --format '%e %f' prints it: "CLOSE_WRITE,CLOSE mapdata.txt".
struct RecordedEvent {
  std::uint32_t mask = 0;
  std::string name;
};

// CLOSE maps to 0 because it is printed beside both CLOSE_WRITE and CLOSE_NOWRITE and adds nothing
// of its own; giving it bits would make a plain read look like a finished write. An unknown flag
// throws, so a misspelt event fails its test rather than passing as an empty mask.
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

// "CLOSE_WRITE,CLOSE mapdata.txt" is cut at the space: the flags give IN_CLOSE_WRITE | 0 and the
// rest is the name. "Q_OVERFLOW " leaves an empty name. A line with no space is all flags, since
// substr up to npos takes the whole of it.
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

// A close after writing or a move onto the name ends a save, even when nothing was modified
// (Touched); a folder of that name, an attribute change or a bare CREATE does not. In
// BackupRenamedAway the probe's close at 4 and the backup's move at 8 carry other names, so 12 is
// the first match. Lost events count as a save, as one may have been among them.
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
  // Every matching index is kept, so a case fails on a second reload as well as on a missing one.
  // Each event is judged by itself, with nothing carried over from the one before.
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
    // Each flush hands its bytes to the kernel at once, so there are real changes for the watch to
    // hold back on while the file is open. The end of the block closes the stream, which is the
    // event the check after it needs.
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

// Both writes are closed before the watch is asked, so two ends of saves are waiting. The first
// call has to take them together, or the second would return true for content already reported.
TEST_F(SaveWatchTest, ABurstReadAtOnceGivesOneReload) {
  folder.Write(kFile, "");
  folder.Write(kFile, "1\r\n");
  EXPECT_TRUE(watch.TakeSaves());
  EXPECT_FALSE(watch.TakeSaves());
}

// --------------------------------------- the way to the file, and its folders

namespace fs = std::filesystem;

// Makes `relative` a link to `target`, or points it at `target` as
// `ln -sf` does: a new link renamed over the old one.
void PointLink(const ScratchDir& folder, const std::string& relative, const std::string& target) {
  const fs::path link = fs::path(folder.Path()) / relative;
  // The new link is made in the same folder so that the rename replaces the name in one step, with
  // no moment at which it is missing. The rename acts on the link itself, not on the file it leads
  // to. A relative target is stored as written and resolved from the link's own folder.
  const fs::path fresh = link.parent_path() / ".new-link";
  fs::create_symlink(target, fresh);
  fs::rename(fresh, link);
}

void Rename(const ScratchDir& folder, const std::string& from, const std::string& to) {
  fs::rename(fs::path(folder.Path()) / from, fs::path(folder.Path()) / to);
}

// The folders the watch holds, as the kernel lists them.
int WatchesHeld(int descriptor) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(descriptor));
  int watches = 0;
  for (std::string line; std::getline(info, line);) watches += line.starts_with("inotify wd:") ? 1 : 0;
  return watches;
}

// The listing opens a descriptor of its own and counts it too, so the number is of use only
// against another one from this same function.
int OpenDescriptors() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// One thing done to the files, and whether the watch is to see a save in it.
struct Step {
  const char* what;
  std::function<void(const ScratchDir&)> act;
  bool saved;
};

struct WayCase {
  const char* name;
  std::function<void(const ScratchDir&)> setUp;
  std::string watched;  // relative to the scratch folder
  std::vector<Step> steps;
  // Two when a link leads from media to stages, since a change in either folder can matter; one
  // for a plain path. A higher count would mean that a folder left behind is still held.
  int watchesAtTheEnd;  // folders still watched after the steps
};

const std::string kLinkToLevel3 = "../stages/level3.txt";

void LinkedStage(const ScratchDir& folder) {
  folder.Write("stages/level3.txt", "3\r\n");
  folder.Write("stages/level4.txt", "4\r\n");
  folder.MakeDir("media");
  PointLink(folder, "media/mapdata.txt", kLinkToLevel3);
}

void PlainStage(const ScratchDir& folder) { folder.Write("stages/level.txt", "1\r\n"); }

Step WriteStep(const char* what, const std::string& relative, bool saved) {
  return {what, [relative](const ScratchDir& f) { f.Write(relative, "new\r\n"); }, saved};
}

// The steps of a case build on one another: each starts from the files and the watch as the step
// before left them, so their order matters. A pair such as the old target giving false and the new
// one true shows both that the old place was let go and that the new one was taken up.
const std::vector<WayCase> kWayCases = {
    {"LinkToAnotherFolder",
     LinkedStage,
     "media/mapdata.txt",
     {WriteStep("written through the link", "media/mapdata.txt", true),
      WriteStep("the target written in place", "stages/level3.txt", true),
      {"renamed over the target",
       [](const ScratchDir& f) {
         f.Write("stages/.level3.txt.tmp", "tmp\r\n");
         Rename(f, "stages/.level3.txt.tmp", "stages/level3.txt");
       },
       true},
      {"the target deleted", [](const ScratchDir& f) { f.Remove("stages/level3.txt"); }, false},
      WriteStep("the target created anew", "stages/level3.txt", true),
      WriteStep("another file beside the target", "stages/level4.txt", false)},
     2},
    {"LinkPointedElsewhere",
     LinkedStage,
     "media/mapdata.txt",
     {{"pointed at level 4", [](const ScratchDir& f) { PointLink(f, "media/mapdata.txt", "../stages/level4.txt"); },
       true},
      WriteStep("the old target", "stages/level3.txt", false),
      WriteStep("the new target", "stages/level4.txt", true),
      {"deleted and made again at level 3",
       [](const ScratchDir& f) {
         // Making a link sends no close and no move, just a CREATE, which for a plain file ends
         // nothing. The step has to count all the same, since the path now leads to other content.
         f.Remove("media/mapdata.txt");
         fs::create_symlink(kLinkToLevel3, f.Path() + "/media/mapdata.txt");
       },
       true},
      WriteStep("level 3 again", "stages/level3.txt", true),
      WriteStep("level 4 no more", "stages/level4.txt", false)},
     2},
    {"ChainOfLinks",
     [](const ScratchDir& f) {
       LinkedStage(f);
       // mapdata.txt comes to lead to current.txt, and that to ../stages/level3.txt. Both links
       // lie in media, so three names still need just two watched folders.
       PointLink(f, "media/current.txt", kLinkToLevel3);
       PointLink(f, "media/mapdata.txt", "current.txt");
     },
     "media/mapdata.txt",
     {WriteStep("the end of the chain", "stages/level3.txt", true),
      {"the middle link pointed at level 4",
       [](const ScratchDir& f) { PointLink(f, "media/current.txt", "../stages/level4.txt"); }, true},
      WriteStep("the new end", "stages/level4.txt", true),
      WriteStep("the old end", "stages/level3.txt", false)},
     2},
    {"LinkByAbsolutePath",
     [](const ScratchDir& f) {
       LinkedStage(f);
       PointLink(f, "media/mapdata.txt", f.Path() + "/stages/level3.txt");
     },
     "media/mapdata.txt",
     {WriteStep("the target written in place", "stages/level3.txt", true)},
     2},
    {"FolderReplaced",
     PlainStage,
     "stages/level.txt",
     {{"moved away", [](const ScratchDir& f) { Rename(f, "stages", "stages.old"); }, false},
      {"made anew and copied into",
       [](const ScratchDir& f) {
         // Folder and copy are both made before the next TakeSaves, so the copy can be closed
         // before the new folder is watched, with no event to tell of it. The step still has to
         // count as a save, because the file is there again.
         f.MakeDir("stages");
         fs::copy_file(f.Path() + "/stages.old/level.txt", f.Path() + "/stages/level.txt");
       },
       true},
      WriteStep("the old folder", "stages.old/level.txt", false),
      WriteStep("the new folder", "stages/level.txt", true)},
     1},
    {"FolderDeletedAndMadeAgain",
     PlainStage,
     "stages/level.txt",
     {{"deleted", [](const ScratchDir& f) { f.Remove("stages"); }, false},
      WriteStep("made again with the file", "stages/level.txt", true),
      WriteStep("saved again", "stages/level.txt", true)},
     1},
    {"FolderAndItsParentReplaced",
     [](const ScratchDir& f) { f.Write("levels/stages/level.txt", "1\r\n"); },
     "levels/stages/level.txt",
     {{"both deleted", [](const ScratchDir& f) { f.Remove("levels"); }, false},
      {"the parent back", [](const ScratchDir& f) { f.MakeDir("levels"); }, false},
      WriteStep("the folder back with the file", "levels/stages/level.txt", true),
      WriteStep("saved again", "levels/stages/level.txt", true)},
     1},
    {"FolderMovedIn",
     PlainStage,
     "stages/level.txt",
     {{"a full folder moved into its place",
       [](const ScratchDir& f) {
         f.Write("stages.new/level.txt", "2\r\n");
         // The file is not written at its final path: its folder arrives with the file in it, so
         // the save has to be seen from the folder's own move. The old folder goes aside first,
         // since a rename does not replace a folder that is not empty.
         Rename(f, "stages", "stages.old");
         Rename(f, "stages.new", "stages");
       },
       true},
      WriteStep("saved in it", "stages/level.txt", true),
      WriteStep("the old folder", "stages.old/level.txt", false)},
     1},
    {"FolderNotThereYet",
     [](const ScratchDir&) {},
     "stages/level.txt",
     {WriteStep("made with the file", "stages/level.txt", true)},
     1},
    {"TargetFolderReplaced",
     LinkedStage,
     "media/mapdata.txt",
     {{"moved away, made anew and copied into",
       [](const ScratchDir& f) {
         // The folder replaced here is not the one the watched path names but the one its link
         // leads to. An inotify watch stays with the folder and not with its name, so the old one
         // has to be dropped, or the write to stages.old in the next step would count as a save.
         Rename(f, "stages", "stages.old");
         f.MakeDir("stages");
         fs::copy_file(f.Path() + "/stages.old/level3.txt", f.Path() + "/stages/level3.txt");
       },
       true},
      WriteStep("the old folder", "stages.old/level3.txt", false),
      WriteStep("the new folder", "stages/level3.txt", true)},
     2},
};

void PrintTo(const WayCase& c, std::ostream* out) { *out << c.name; }

class SaveWatchWayTest : public ::testing::TestWithParam<WayCase> {};

TEST_P(SaveWatchWayTest, SeesEverySaveAndNothingElseWithOneDescriptor) {
  ScratchDir folder;
  GetParam().setUp(folder);
  SaveWatch watch;
  std::string error;
  ASSERT_TRUE(watch.Start(folder.Path() + "/" + GetParam().watched, error)) << error;
  // A caller may be polling this number, so the steps must not change it when folders are watched
  // anew.
  const int descriptor = watch.Descriptor();
  const int descriptors = OpenDescriptors();
  for (const Step& step : GetParam().steps) {
    step.act(folder);
    EXPECT_EQ(watch.TakeSaves(), step.saved) << step.what;
    EXPECT_EQ(watch.Descriptor(), descriptor) << step.what;
  }
  // A folder that was missing for a while and came back must not be reported as a loss.
  EXPECT_EQ(watch.TakeLoss(), "");
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(WatchesHeld(descriptor), GetParam().watchesAtTheEnd) << "watches left behind";
}

INSTANTIATE_TEST_SUITE_P(Ways, SaveWatchWayTest, ::testing::ValuesIn(kWayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SaveWatchRewatchTest, AFolderReplacedAgainAndAgainHoldsOneWatch) {
  ScratchDir folder;
  PlainStage(folder);
  SaveWatch watch;
  std::string error;
  ASSERT_TRUE(watch.Start(folder.Path() + "/stages/level.txt", error)) << error;
  const int descriptors = OpenDescriptors();
  for (int round = 0; round < 20; ++round) {
    Rename(folder, "stages", "stages.old");
    // The result is not looked at: the call lets the watch take in the move while no folder stands
    // at the path, before the next one is made.
    watch.TakeSaves();
    folder.Write("stages/level.txt", std::to_string(round));
    folder.Remove("stages.old");
    EXPECT_TRUE(watch.TakeSaves()) << "round " << round;
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(WatchesHeld(watch.Descriptor()), 1);
}

// Runs in `folder` as the working folder, and back where it was after.
class WorkingFolder {
 public:
  // back_ is set before the body changes the folder, so it holds the one to return to. The working
  // folder belongs to the whole process; the tests declare this object after the ScratchDir, so it
  // is destroyed first and the process has left the scratch folder by the time that one is
  // destroyed.
  explicit WorkingFolder(const std::string& folder) : back_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(back_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path back_;
};

TEST(SaveWatchLossTest, AWatchLostForGoodSaysSoOnce) {
  ScratchDir folder;
  folder.Write("work/stages/level.txt", "1\r\n");
  const WorkingFolder inWork(folder.Path() + "/work");
  SaveWatch watch;
  std::string error;
  ASSERT_TRUE(watch.Start("stages/level.txt", error)) << error;
  EXPECT_EQ(watch.TakeLoss(), "");
  // The relative path can never lead anywhere again.
  folder.Remove("work");
  // This call comes before TakeLoss because it is the one that takes in the removal. Losing the
  // folder is no save, so the answer is false and the reason is told by TakeLoss alone.
  EXPECT_FALSE(watch.TakeSaves());
  EXPECT_EQ(watch.TakeLoss(), "lost the watch on stages/level.txt: cannot watch stages: No such file or directory");
  EXPECT_EQ(watch.TakeLoss(), "") << "said once";
  EXPECT_FALSE(watch.TakeSaves());
  EXPECT_EQ(WatchesHeld(watch.Descriptor()), 0);
}

TEST(SaveWatchStartTest, AFolderThatCannotBeWatchedSaysWhich) {
  ScratchDir folder;
  folder.MakeDir("work");
  const WorkingFolder inWork(folder.Path() + "/work");
  // With the working folder itself deleted, there is no parent left in which to wait for
  // "missing". FolderNotThereYet differs in just that: its scratch folder exists, so Start
  // succeeds although stages does not.
  folder.Remove("work");
  SaveWatch watch;
  std::string error;
  EXPECT_FALSE(watch.Start("missing/mapdata.txt", error));
  EXPECT_EQ(error, "cannot watch missing: No such file or directory");
  EXPECT_EQ(watch.Descriptor(), -1);
  EXPECT_FALSE(watch.TakeSaves());
  EXPECT_EQ(watch.TakeLoss(), "") << "said twice";
}

// ------------------------------------------------ a save's end told early

// Whether `descriptor` becomes readable within `wait`.
bool ReadableWithin(int descriptor, std::chrono::milliseconds wait) {
  pollfd ready{descriptor, POLLIN, 0};
  // poll gives 0 when the time runs out and -1 on failure, and both read as not readable.
  return ::poll(&ready, 1, static_cast<int>(wait.count())) == 1;
}

// Whether the file at `path` now reads as one whole version.
bool Settled(const std::string& path) {
  // Opened for reading alone, since a read lease is refused on a descriptor open for writing. The
  // empty callback leaves just the verdict.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool whole = descriptor >= 0 && ReadOneVersion(descriptor, [] {});
  if (descriptor >= 0) ::close(descriptor);
  return whole;
}

// The kernel tells of a close before it stops counting the writer, so the
// read a close brings can find the file still open for writing. A writer
// through a hard link in a folder not watched stands for that writer here:
// its close tells the watch nothing.
TEST(SaveWatchRetryTest, AReadThatFoundTheFileOpenIsToldAgainAFewTimesUntilTheWriterIsGone) {
  ScratchDir folder;
  folder.Write("stages/level.txt", "old\r\n");
  folder.MakeDir("elsewhere");
  const std::string path = folder.Path() + "/stages/level.txt";
  const std::string twin = folder.Path() + "/elsewhere/twin.txt";
  // Both names lead to one inode, so a writer through twin counts as a writer of path, while
  // inotify reports its events in elsewhere, the folder of the name it was opened by.
  fs::create_hard_link(path, twin);
  SaveWatch watch;
  std::string error;
  ASSERT_TRUE(watch.Start(path, error)) << error;

  auto lateWriter = std::make_unique<std::ofstream>(twin, std::ios::app);
  // The temporary stream is closed at the end of the statement, which gives the watch its event
  // while the writer through twin is still there.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "1\r\n";
  ASSERT_TRUE(watch.TakeSaves());
  ASSERT_FALSE(Settled(path)) << "the test needs a read lease";
  // A writer that stays: told again a few times, each later, then never.
  int told = 0;
  // Each pass asks for another look, waits for it and takes it with TakeSaves, which must also use
  // it up. After the seventh, LookAgainSoon sets nothing more up, so the poll runs out its second
  // and the loop ends. That second has to be longer than the longest delay, or the count would
  // come out short.
  for (watch.LookAgainSoon(); ReadableWithin(watch.RetryDescriptor(), 1s); watch.LookAgainSoon()) {
    EXPECT_TRUE(watch.TakeSaves());
    EXPECT_FALSE(watch.TakeSaves()) << "told twice at once";
    ++told;
  }
  EXPECT_EQ(told, 7);

  // A new save starts the count again; the writer goes while the watch waits.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "2\r\n";
  ASSERT_TRUE(watch.TakeSaves());
  ASSERT_FALSE(Settled(path));
  watch.LookAgainSoon();
  // Closed while a look is already pending. The close is reported in elsewhere, so the wake-up
  // that follows can come from the retry alone.
  lateWriter.reset();
  ASSERT_TRUE(ReadableWithin(watch.RetryDescriptor(), 1s)) << "not told again after a save";
  EXPECT_TRUE(watch.TakeSaves());
  EXPECT_TRUE(Settled(path));
  EXPECT_FALSE(ReadableWithin(watch.RetryDescriptor(), 700ms)) << "told again unasked";
  EXPECT_FALSE(watch.TakeSaves());
}

// ------------------------------------------------------- one whole version

struct VersionCase {
  const char* name;
  // Done before the read, with the file's path; what it gives is held
  // until the read is over.
  std::function<std::shared_ptr<void>(const std::string&)> before;
  // Done in the middle of the read.
  std::function<void(const std::string&)> during;
  // The two flags together tell where a refusal falls: both false means refused before the read
  // began, whole false with readRuns true means that the read ran and a change was found
  // afterwards.
  bool whole;
  bool readRuns;
};

std::shared_ptr<void> Nothing(const std::string&) { return nullptr; }
void NothingDuring(const std::string&) {}

// A shared_ptr<void> keeps the deleter of the stream it was made from, so the file is still closed
// when the pointer goes. An open reader does not stand in the way of a read lease; an open writer
// does.
const std::vector<VersionCase> kVersionCases = {
    {"Closed", Nothing, NothingDuring, true, true},
    {"OpenForWritingElsewhere",
     [](const std::string& path) { return std::make_shared<std::ofstream>(path, std::ios::app); }, NothingDuring, false,
     false},
    {"OpenForReadingElsewhere", [](const std::string& path) { return std::make_shared<std::ifstream>(path); },
     NothingDuring, true, true},
    {"WrittenAndClosedBefore",
     [](const std::string& path) {
       std::ofstream(path, std::ios::app) << "more\r\n";
       return nullptr;
     },
     NothingDuring, true, true},
    // A lease keeps writers out while the file is read, but not a change of
    // its times; the change is seen all the same.
    {"ChangedWhileRead", Nothing,
     [](const std::string& path) {
       // Both times are set to one second after the epoch, far from what Write left, so the change
       // shows however coarse the clock is. The bytes stay the same, yet the read has to be
       // refused.
       const timespec times[2] = {{1, 0}, {1, 0}};
       ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
     },
     false, true},
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class ReadOneVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ReadOneVersionTest, TakesOnlyAWholeVersion) {
  ScratchDir folder;
  folder.Write(kFile, "old\r\n");
  const std::string path = folder.Path() + "/" + kFile;
  // Kept in a variable to the end of the test: were the result dropped, the other stream would
  // close before the read and OpenForWritingElsewhere would find no writer.
  const std::shared_ptr<void> held = GetParam().before(path);
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  bool readRan = false;
  const bool whole = ReadOneVersion(descriptor, [&] {
    readRan = true;
    GetParam().during(path);
  });
  ::close(descriptor);
  EXPECT_EQ(whole, GetParam().whole);
  EXPECT_EQ(readRan, GetParam().readRuns);
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadOneVersionTest, ::testing::ValuesIn(kVersionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A writer that opens the file while it is read waits for the read to end,
// and the kernel's notice of it does not end the reader.
TEST(ReadOneVersionLeaseTest, AWriterOpeningMidReadWaitsAndEndsNothing) {
  ScratchDir folder;
  folder.Write(kFile, "old\r\n");
  const std::string path = folder.Path() + "/" + kFile;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  pid_t writer = -1;
  const bool whole = ReadOneVersion(descriptor, [&] {
    writer = ::fork();
    // The open blocks while the lease is held, and the exit code tells later whether it got
    // through. _exit ends the child at once, without the test program's exit handlers or the rest
    // of the test.
    if (writer == 0) ::_exit(::open(path.c_str(), O_WRONLY | O_TRUNC) >= 0 ? 0 : 1);
    // Time for the writer's open to reach the lease.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    struct stat info {};
    ASSERT_EQ(::fstat(descriptor, &info), 0);
    // "old\r\n" is 5 bytes; had O_TRUNC taken effect, the size would be 0.
    EXPECT_EQ(info.st_size, 5) << "the writer did not wait";
  });
  ::close(descriptor);
  int status = 0;
  // Waited for after ReadOneVersion has returned and not in the callback: there the child would be
  // waiting for the lease and the parent for the child.
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(whole);
}

// Without a lease (a file of another user), a write while the file is read
// is still seen, by its size and times.
TEST(ReadOneVersionWithoutALeaseTest, AWriteWhileReadIsSeen) {
  ScratchDir folder;
  folder.Write(kFile, "old\r\n");
  const std::string path = folder.Path() + "/" + kFile;
  // Opened to all so that the other user can reach the file and append to it; what that user lacks
  // is ownership, which a lease needs.
  fs::permissions(folder.Path(), fs::perms::all);
  fs::permissions(path, fs::perms::all);
  const int status = testing::RunAsNobody([&] {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Being granted the lease here would mean that this file does not bring about the case under
    // test, which 10 reports.
    if (descriptor < 0 || ::fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) return 10;
    const bool untouched = ReadOneVersion(descriptor, [] {});
    const bool written = ReadOneVersion(descriptor, [&] { std::ofstream(path, std::ios::app) << "more\r\n"; });
    // Bit 1 is set when the untouched file was not taken, bit 2 when the written one was, so 0 is
    // a pass and 3 means both went wrong. The append takes the file from 5 bytes to 11, so its
    // size alone gives the write away.
    return (untouched ? 0 : 1) | (written ? 2 : 0);
  });
  if (WIFEXITED(status) && WEXITSTATUS(status) == testing::kCannotDropRoot) GTEST_SKIP() << "needs root";
  ASSERT_TRUE(WIFEXITED(status));
  // 10 is 8 + 2, so it trips the check of bit 2 as well; this check comes first and names the real
  // reason.
  EXPECT_NE(WEXITSTATUS(status), 10) << "the test needs a file without a lease";
  EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "an untouched file was not taken";
  EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a file written while read was taken";
}

}  // namespace
}  // namespace sv
