// stagetool view: the viewer's window on a file of one's choosing. Watching,
// it follows each save, whichever way the editor saves and with the focus
// elsewhere, and prints what check finds; without the watch only Z reloads.
#include <cstdio>
#include <fstream>
#include <regex>

#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

constexpr milliseconds kSaveTimeout{5000};
constexpr milliseconds kExitTimeout{3000};
// Longer than the watch takes to follow a save.
constexpr milliseconds kStillCheck{500};
// Given to the view as it stands, and the expected messages repeat it in that form. The tests
// themselves write through StagePath(), which puts WorkDir() in front.
constexpr const char* kStageFile = "stages/level.txt";

// Each row ends with CR LF, the last one too. SaveInSeveralWrites needs the bytes in memory to cut
// the file in the middle.
std::string FileBytes(const StageMap& map) {
  std::string bytes;
  for (const auto& row : map.rows) bytes += row + "\r\n";
  return bytes;
}

class StageViewTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    std::filesystem::create_directories(WorkDir() + "/stages");
  }

  std::string StagePath() const { return WorkDir() + "/" + kStageFile; }

  // What the view wrote to stderr since the last call.
  std::string NewErrors(const ChildProcess& view) {
    // StderrOf gives the whole text so far and errorsSeen_ how much was handed out already: with
    // 120 bytes seen and 200 there, the last 80 are returned. The std::min keeps substr from
    // throwing on a shorter text. The fixture has one count, so a test may ask about one process
    // only.
    const std::string all = StderrOf(view);
    std::string fresh = all.substr(std::min(errorsSeen_, all.size()));
    errorsSeen_ = all.size();
    return fresh;
  }

  void SaveInPlace(const StageMap& map) { WriteStageMap(StagePath(), map); }
  void SaveRenamedOver(const StageMap& map) {
    // In the file's own folder, so that the rename stays within one file system and replaces the
    // old file in one step. The path then names another file, without a write to the old one.
    const std::string temporary = WorkDir() + "/stages/.level.txt.tmp";
    WriteStageMap(temporary, map);
    std::filesystem::rename(temporary, StagePath());
  }
  // The same write as SaveInPlace: what makes it a different save is that the caller has removed
  // the file, or never made it.
  void SaveCreatedAnew(const StageMap& map) { WriteStageMap(StagePath(), map); }
  // Half the file, a pause in which `midway` runs, then the rest.
  void SaveInSeveralWrites(const StageMap& map, const std::function<void()>& midway) {
    const std::string bytes = FileBytes(map);
    std::ofstream out(StagePath(), std::ios::binary | std::ios::trunc);
    // Without the flush the first half could stay in the stream's buffer, and midway would run
    // beside an empty file. The division rounds down, so 865 bytes go out as 432 and then 433.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2)).flush();
    midway();
    // The stream stays open through midway and is closed only by its destructor at the end of the
    // function, which is when the save is over.
    out.write(bytes.data() + bytes.size() / 2, static_cast<std::streamsize>(bytes.size() - bytes.size() / 2));
  }

 private:
  std::size_t errorsSeen_ = 0;
};

// The check's report of one load: a line with the time and the summary,
// then one FILE:LINE:COLUMN line per finding. MakeStage's stages always have
// a short row 6 (line 7) and a long row 9 (line 10).
::testing::AssertionResult ReportsCheckOf(const std::string& errors, const StageMap& map) {
  // For a stage 100 wide: a summary with 100 columns, then findings at stages/level.txt:7:81 and
  // stages/level.txt:10:101.
  const std::string summary = std::string(kStageFile) + ": 12 rows, " + std::to_string(map.Width()) + " columns wide";
  const std::regex header(R"(^\d\d:\d\d:\d\d )" + summary + ".*warnings\n");
  const std::string shortRow = std::string(kStageFile) + ":7:" + std::to_string(map.Width() - 19) + ": row 6 is";
  const std::string longRow = std::string(kStageFile) + ":10:" + std::to_string(map.Width() + 1) + ": row 9 is";
  // A finding has to follow a newline, so it must start a line of its own below another. Further
  // findings, and the order of these two, do not matter.
  if (std::regex_search(errors, header) && errors.find("\n" + shortRow) != std::string::npos &&
      errors.find("\n" + longRow) != std::string::npos) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no check report for a stage " << map.Width() << " wide in: " << errors;
}

// One view goes through all the saves, each starting from the state the one before left. The
// widths 100, 60, 120, 80 and 70 all differ, so a report left over from an earlier version cannot
// pass for the new one.
TEST_F(StageViewTest, WatchingFollowsEverySaveWithoutTheFocusAndReportsEachVersion) {
  const StageMap first = MakeStage(1, 100);
  WriteStageMap(StagePath(), first);
  const auto view = StartStageView(kStageFile, {"--watch", "--column", std::to_string(first.MaxScroll())});
  ASSERT_TRUE(ComesToShow(view.window, first, first.MaxScroll())) << "no map view at the given column";
  EXPECT_TRUE(ReportsCheckOf(NewErrors(*view.process), first)) << "the first load";

  // Placed clear of the view, so that it takes the focus without covering what is compared.
  const WindowId other = X().CreateOtherWindow(X().Geometry(view.window));
  X().Focus(other);
  ASSERT_TRUE(PollUntil([&] { return X().FocusedWindow() == other; }, kSaveTimeout));

  // Narrower while at the right end: pulled back to the new end.
  const StageMap narrower = MakeStage(2, 60);
  SaveInPlace(narrower);
  EXPECT_TRUE(ComesToShow(view.window, narrower, narrower.MaxScroll())) << "in place";
  EXPECT_TRUE(ReportsCheckOf(NewErrors(*view.process), narrower));
  // The later stages are 120, 80 and 70 wide, all wider than this one's 60, so this column stays
  // within them and the view should not move again.
  const int scroll = narrower.MaxScroll();

  const StageMap renamed = MakeStage(3, 120);
  SaveRenamedOver(renamed);
  EXPECT_TRUE(ComesToShow(view.window, renamed, scroll)) << "renamed over";
  EXPECT_TRUE(ReportsCheckOf(NewErrors(*view.process), renamed));

  std::filesystem::remove(StagePath());
  EXPECT_TRUE(KeepsShowing(view.window, renamed, scroll, kStillCheck)) << "a deleted file leaves the last stage";
  // The report of the renamed stage was already taken above, so a line found here would come from
  // the deletion.
  EXPECT_EQ(NewErrors(*view.process), "") << "a deletion is no save";
  const StageMap created = MakeStage(4, 80);
  SaveCreatedAnew(created);
  EXPECT_TRUE(ComesToShow(view.window, created, scroll)) << "created anew";
  EXPECT_TRUE(ReportsCheckOf(NewErrors(*view.process), created));

  const StageMap inParts = MakeStage(5, 70);
  SaveInSeveralWrites(inParts, [&] {
    EXPECT_TRUE(KeepsShowing(view.window, created, scroll, kStillCheck)) << "a half-written file was shown";
  });
  EXPECT_TRUE(ComesToShow(view.window, inParts, scroll)) << "several writes";
  EXPECT_TRUE(ReportsCheckOf(NewErrors(*view.process), inParts));

  EXPECT_EQ(X().FocusedWindow(), other) << "the focus came back to the view";
  X().SendDeleteWindow(view.window);
  EXPECT_EQ(view.process->WaitForExit(kExitTimeout), 0);
}

TEST_F(StageViewTest, AnotherProgramClosingTheFileMidSaveShowsNothingHalfWritten) {
  const StageMap first = MakeStage(1, 100);
  WriteStageMap(StagePath(), first);
  const auto view = StartStageView(kStageFile, {"--watch"});
  ASSERT_TRUE(ComesToShow(view.window, first, 0));
  // Drops the first load's report, so that what is collected below begins with the line about the
  // unfinished save.
  NewErrors(*view.process);

  const StageMap next = MakeStage(2, 60);
  SaveInSeveralWrites(next, [&] {
    // Opened for writing and closed without a write, as a tool that only
    // looks may do: the file's folder hears that it was closed after writing.
    std::ofstream(StagePath(), std::ios::binary | std::ios::app).flush();
    EXPECT_TRUE(KeepsShowing(view.window, first, 0, kStillCheck)) << "a half-written file was shown";
  });
  EXPECT_TRUE(ComesToShow(view.window, next, 0)) << "the save's end";
  // One line for the load that was put off, then the report of the whole file.
  std::string errors;
  // The text may come in pieces, so they are gathered until the summary is in. After a timeout the
  // expectations below fail and show what did come.
  PollUntil([&] { return (errors += NewErrors(*view.process)).find("columns wide") != std::string::npos; },
            kSaveTimeout);
  // With no newline at all, npos + 1 wraps to 0: the first line is then empty and the match fails
  // instead of substr throwing.
  const std::size_t firstLineEnd = errors.find('\n') + 1;
  EXPECT_TRUE(std::regex_match(errors.substr(0, firstLineEnd),
                               std::regex(R"(\d\d:\d\d:\d\d stagetool: )" + std::string(kStageFile) +
                                          " is still being written; it loads when closed\n")))
      << errors;
  EXPECT_TRUE(ReportsCheckOf(errors.substr(firstLineEnd), next));
}

TEST_F(StageViewTest, WatchingFollowsALinkToItsTargetAndWhereverItIsPointed) {
  const std::string levels = WorkDir() + "/levels";
  std::filesystem::create_directories(levels);
  const StageMap one = MakeStage(1, 100);
  const StageMap two = MakeStage(2, 60);
  WriteStageMap(levels + "/one.txt", one);
  WriteStageMap(levels + "/two.txt", two);
  std::filesystem::create_symlink("../levels/one.txt", StagePath());
  const auto view = StartStageView(kStageFile, {"--watch"});
  ASSERT_TRUE(ComesToShow(view.window, one, 0));

  const StageMap target = MakeStage(3, 120);
  // Nothing changes in stages/ here; only a watch that reaches the link's target can notice the
  // save.
  WriteStageMap(levels + "/one.txt", target);
  EXPECT_TRUE(ComesToShow(view.window, target, 0)) << "the target saved in place";

  // As ln -sf does it: a new link renamed over the old one.
  std::filesystem::create_symlink("../levels/two.txt", StagePath() + ".new");
  std::filesystem::rename(StagePath() + ".new", StagePath());
  EXPECT_TRUE(ComesToShow(view.window, two, 0)) << "the link pointed elsewhere";

  const StageMap throughTheLink = MakeStage(4, 80);
  SaveInPlace(throughTheLink);
  EXPECT_TRUE(ComesToShow(view.window, throughTheLink, 0)) << "written through the link";
  // one.txt lies in the same folder as two.txt, the present target, so a change somewhere in that
  // folder must not be enough to change the window.
  WriteStageMap(levels + "/one.txt", one);
  EXPECT_TRUE(KeepsShowing(view.window, throughTheLink, 0, kStillCheck)) << "the old target still watched";
}

TEST_F(StageViewTest, WatchingGoesOnInAFolderPutInTheOldOnesPlace) {
  const StageMap first = MakeStage(1, 100);
  WriteStageMap(StagePath(), first);
  const auto view = StartStageView(kStageFile, {"--watch"});
  ASSERT_TRUE(ComesToShow(view.window, first, 0));
  NewErrors(*view.process);

  // As a checkout does: the folder moved away, made anew and filled.
  const std::string stages = WorkDir() + "/stages";
  // The folder stays the same one under its new name, so a watch held on the folder instead of its
  // path would go on following stages.old.
  std::filesystem::rename(stages, stages + ".old");
  std::filesystem::create_directories(stages);
  EXPECT_TRUE(KeepsShowing(view.window, first, 0, kStillCheck)) << "the new folder is empty so far";
  EXPECT_EQ(NewErrors(*view.process).find("stagetool:"), std::string::npos) << "a file not there yet is no error";
  const StageMap copied = MakeStage(2, 60);
  WriteStageMap(StagePath(), copied);
  EXPECT_TRUE(ComesToShow(view.window, copied, 0)) << "the file in the new folder";

  const StageMap later = MakeStage(3, 120);
  SaveRenamedOver(later);
  EXPECT_TRUE(ComesToShow(view.window, later, 0)) << "a save in the new folder";
  WriteStageMap(stages + ".old/level.txt", first);
  EXPECT_TRUE(KeepsShowing(view.window, later, 0, kStillCheck)) << "the old folder still watched";
}

TEST_F(StageViewTest, WithoutTheWatchOnlyZReloadsAndStageviewRunsBeside) {
  const StageMap first = MakeStage(1, 100);
  WriteStageMap(StagePath(), first);
  const auto view = StartStageView(kStageFile);
  ASSERT_TRUE(ComesToShow(view.window, first, 0));
  EXPECT_EQ(X().Caption(view.window), std::string(kStageFile) + " - columns 0-31 of 100");

  const StageMap second = MakeStage(2, 60);
  SaveInPlace(second);
  EXPECT_TRUE(KeepsShowing(view.window, first, 0, kStillCheck)) << "a save changed the window without Z";
  Tap("z");
  EXPECT_TRUE(ComesToShow(view.window, second, 0)) << "Z did not read the file again";
  // Covers both loads, the one at the start and the one by Z, as this test has not read stderr
  // before.
  EXPECT_EQ(NewErrors(*view.process), "") << "nothing to report without the watch";

  const auto viewer = StartViewerAtTitle();
  EXPECT_EQ(X().Caption(viewer.window), "stageview");
  EXPECT_TRUE(view.process->Running());
  // The viewer started last may hold the focus, and the keys that end the view must not go to it;
  // the last line checks that it still runs.
  X().Focus(view.window);
  ASSERT_TRUE(PollUntil([&] { return X().FocusedWindow() == view.window; }, kSaveTimeout));
  Tap("Escape");
  Tap("x");
  EXPECT_EQ(view.process->WaitForExit(kExitTimeout), 0);
  EXPECT_TRUE(viewer.process->Running());
}

TEST_F(StageViewTest, AnUnreadableFileShowsAnEmptyStageAndTheWatchGoesOn) {
  const auto view = StartStageView(kStageFile, {"--watch"});
  const StageMap empty{std::vector<std::string>(kViewRows, std::string(kViewColumns, '0'))};
  EXPECT_TRUE(ComesToShow(view.window, empty, 0));
  // The empty stage is up before the first load: wait for its report.
  std::string errors;
  // Waits for a whole line, as the text could be read while only part of it is there.
  PollUntil([&] { return (errors += NewErrors(*view.process)).ends_with('\n'); }, kSaveTimeout);
  EXPECT_TRUE(std::regex_match(errors, std::regex("\\d\\d:\\d\\d:\\d\\d stagetool: cannot open " +
                                                  std::string(kStageFile) + ": No such file or directory\n")))
      << errors;

  const StageMap later = MakeStage(6, 50);
  SaveCreatedAnew(later);
  EXPECT_TRUE(ComesToShow(view.window, later, 0));
  EXPECT_TRUE(ReportsCheckOf(NewErrors(*view.process), later));
}

TEST_F(StageViewTest, WithoutItsSpritesTheViewEndsWith255AndOneLine) {
  WriteStageMap(StagePath(), MakeStage(1, 40));
  std::filesystem::remove(MediaDir() + "/smp2_block.png");
  ChildProcess& view = Launch({STAGETOOL_BINARY, "view", "--watch", kStageFile});
  EXPECT_EQ(view.WaitForExit(kSaveTimeout), 255);
  // Compared exactly: this line has no time in front, even with --watch, and nothing may come
  // before or after it.
  EXPECT_EQ(StderrOf(view), "stagetool: cannot load media/smp2_block.png: No such file or directory\n");
}

}  // namespace
}  // namespace e2e
