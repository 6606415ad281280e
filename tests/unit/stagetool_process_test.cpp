// The stagetool program itself: a huge map file read in bounded memory, a
// map file swapped for a FIFO while it runs, standard output that cannot be
// written; a render ended by a signal, under a file size limit, into a
// descriptor, raced by another user, and render and export past links
// another user planted.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/png_image.h"
#include "tests/support/child_process.h"
#include "tests/support/map_text.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using e2e::ChildProcess;
using e2e::LaunchOptions;
using e2e::milliseconds;
using testing::Lines;
using testing::Repeat;
using testing::ScratchDir;

const std::string kStagetool = STAGEVIEW_STAGETOOL;

// AddressSanitizer reserves terabytes of address space for its shadow, so
// its builds cannot run under a limit on address space.
#if defined(STAGEVIEW_SANITIZED)
constexpr const char* kAddressSpaceLimit = "";
#else
constexpr const char* kAddressSpaceLimit = "ulimit -v 1048576; ";
#endif

// check's peak resident size in KiB, as GNU time reports it, under limits
// that a whole read of a huge file cannot meet (1 GiB of address space, 10 s
// of processor time), with its status and its output (stdout, then stderr).
// A child spawned straight from this process would count this process's own
// pages in its peak.
long CheckPeakKib(const ScratchDir& dir, const std::string& file, int& status, std::string& out) {
  const std::string peak = dir.Path() + "/peak.txt";
  LaunchOptions options;
  options.argv = {"/usr/bin/time",
                  "-q",
                  "-f",
                  "%M",
                  "-o",
                  peak,
                  "/bin/sh",
                  "-c",
                  std::string(kAddressSpaceLimit) + R"(ulimit -t 10; exec "$0" "$@")",
                  kStagetool,
                  "check",
                  file};
  options.stdoutPath = dir.Path() + "/out.txt";
  options.stderrPath = dir.Path() + "/errors.txt";
  ChildProcess child(options);
  status = child.WaitForExit(milliseconds{20000}).value_or(-1);
  out = e2e::ReadWholeFile(options.stdoutPath) + e2e::ReadWholeFile(options.stderrPath);
  return std::stol(e2e::ReadWholeFile(peak));
}

// A 4 GiB file of zero bytes that takes no disk costs what a 6-byte file
// costs: check answers with its findings. Judged against the tiny file in
// the same build and run, as the sanitizers' own baseline is far above the
// plain build's and differs between machines.
TEST(StagetoolProcess, CheckOfAHugeFileReadsOnlyItsStart) {
  ScratchDir dir;
  const std::string big = dir.Path() + "/big.txt";
  dir.Write("big.txt", "");
  ASSERT_EQ(::truncate(big.c_str(), 4LL << 30), 0);
  dir.Write("tiny.txt", "000000");
  int status = 0;
  std::string out;
  const long tinyPeak = CheckPeakKib(dir, dir.Path() + "/tiny.txt", status, out);
  ASSERT_EQ(status, 1) << out;
  const long bigPeak = CheckPeakKib(dir, big, status, out);
  ASSERT_EQ(status, 1) << out;

  EXPECT_NE(
      out.find(big + ":1:3061: only twelve rows are read: the rest of the file, 4294964236 bytes, is never read\n"),
      std::string::npos)
      << out;
  EXPECT_LT(bigPeak - tinyPeak, 4 * 1024) << bigPeak << " KiB for 4 GiB against " << tinyPeak << " KiB for 6 bytes";
}

// Puts each of `sources` in turn at `target`, by atomic renames of a new
// hard link, until it goes.
class Swapper {
 public:
  Swapper(const std::string& folder, const std::vector<std::string>& sources, const std::string& target)
      : thread_([this, folder, sources, target] {
          const std::string next = folder + "/next";
          while (running_)
            for (const std::string& source : sources) {
              ::link((fs::path(folder) / source).c_str(), next.c_str());
              ::rename(next.c_str(), (fs::path(folder) / target).c_str());
            }
        }) {}
  ~Swapper() {
    running_ = false;
    thread_.join();
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  std::atomic<bool> running_ = true;
  std::thread thread_;
};

// The map file is swapped between a regular file and a FIFO while check
// runs again and again: each run opens it once, and either reads the file
// or refuses the FIFO at once; none waits for a writer that never comes.
TEST(StagetoolProcess, MapFileSwappedForAFifoNeverHangsCheck) {
  ScratchDir dir;
  dir.Write("regular", Lines(Repeat(12, std::string(40, '0'))));
  dir.Write("map.txt", Lines(Repeat(12, std::string(40, '0'))));
  ASSERT_EQ(::mkfifo((dir.Path() + "/fifo").c_str(), 0600), 0);
  const std::string map = dir.Path() + "/map.txt";
  const Swapper swapper(dir.Path(), {"regular", "fifo"}, "map.txt");
  for (int run = 0; run < 20; ++run) {
    LaunchOptions options;
    options.argv = {kStagetool, "check", map};
    options.stderrPath = dir.Path() + "/errors.txt";
    ChildProcess child(options);
    const std::optional<int> status = child.WaitForExit(milliseconds{10000});
    ASSERT_TRUE(status) << "check still running after 10 s, run " << run;
    if (*status == 2) {
      EXPECT_EQ(e2e::ReadWholeFile(options.stderrPath), "stagetool: cannot open " + map + ": Not a regular file\n");
    } else {
      EXPECT_EQ(*status, 0);
    }
  }
}

// Standard output on a full disk: status 2 and a line that names it.
TEST(StagetoolProcess, FullStandardOutputIsStatusTwo) {
  ScratchDir dir;
  dir.Write("map.txt", Lines(Repeat(13, std::string(40, '0'))));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"check", "--json", "map.txt"}, {"check", "map.txt"}, {"--help"}}) {
    LaunchOptions options;
    options.argv = {kStagetool};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.workDir = dir.Path();
    options.stdoutPath = "/dev/full";
    options.stderrPath = dir.Path() + "/errors.txt";
    ChildProcess child(options);
    EXPECT_EQ(child.WaitForExit(milliseconds{10000}), 2) << args[0];
    EXPECT_EQ(e2e::ReadWholeFile(options.stderrPath),
              "stagetool: cannot write standard output: No space left on device\n");
  }
}

// The first name created in a folder after the watch began.
class CreationWatch {
 public:
  explicit CreationWatch(const std::string& folder) : fd_(::inotify_init1(IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE);
  }
  ~CreationWatch() { ::close(fd_); }
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  std::optional<std::string> Next(int timeoutMs) const {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) != 1) return std::nullopt;
    alignas(inotify_event) char buffer[4096];
    if (::read(fd_, buffer, sizeof buffer) <= 0) return std::nullopt;
    return std::string(reinterpret_cast<const inotify_event*>(buffer)->name);
  }

 private:
  int fd_;
};

// A render of a wide stage into out.png, stopped while its temporary file
// exists (a fast machine may finish first: it is tried again).
class StoppedRender {
 public:
  // `shell`, when set, is a shell command run before the render is exec'd.
  explicit StoppedRender(const ScratchDir& dir, const std::string& shell = "") {
    dir.CopyMedia("media");
    dir.Write("media/mapdata.txt", Lines(Repeat(12, std::string(255, '1'))));
    LaunchOptions options;
    options.argv = {"/bin/sh", "-c",     shell + R"(exec "$0" "$@")", kStagetool, "render", "--scale", "1",
                    "-o",      "out.png"};
    options.workDir = dir.Path();
    for (int attempt = 0; attempt < 10 && !child_; ++attempt) {
      dir.Write("out.png", "the picture before");
      const CreationWatch watch(dir.Path());
      auto child = std::make_unique<ChildProcess>(options);
      const std::optional<std::string> temp = watch.Next(10000);
      if (!temp) break;
      ::kill(child->Pid(), SIGSTOP);
      temp_ = fs::path(dir.Path()) / *temp;
      if (fs::exists(temp_)) {
        child_ = std::move(child);
      } else {
        ::kill(child->Pid(), SIGCONT);
        child->WaitForExit(milliseconds{10000});
      }
    }
  }

  bool Stopped() const { return child_ != nullptr; }
  const fs::path& Temp() const { return temp_; }
  // Sends `signal`, lets it go on and waits for its end.
  std::optional<int> EndWith(int signal) {
    ::kill(child_->Pid(), signal);
    ::kill(child_->Pid(), SIGCONT);
    return child_->WaitForExit(milliseconds{20000});
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  fs::path temp_;
};

// The new picture is not for anyone else's eyes while it is written: the
// file's final mode comes only with the rename.
TEST(StagetoolProcess, TemporaryFileIsPrivateWhileWritten) {
  ScratchDir dir;
  StoppedRender render(dir);
  ASSERT_TRUE(render.Stopped()) << "every render ended before it could be stopped";
  struct stat info {};
  ASSERT_EQ(::stat(render.Temp().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(render.EndWith(SIGCONT), 0);
}

struct SignalCase {
  int signal;
  bool ignoredByTheCaller;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << sigabbrev_np(c.signal); }

class RenderSignal : public ::testing::TestWithParam<SignalCase> {};

// Sent a signal whose default ends it, the render ends by that signal,
// removes its temporary file and leaves the old picture. A signal ignored
// by whoever started it stays ignored, and the render finishes.
TEST_P(RenderSignal, RemovesTheTemporaryFile) {
  const SignalCase& c = GetParam();
  ScratchDir dir;
  StoppedRender render(dir, c.ignoredByTheCaller ? "trap '' " + std::to_string(c.signal) + "; " : "");
  ASSERT_TRUE(render.Stopped()) << "every render ended before it could be stopped";

  const std::optional<int> status = render.EndWith(c.signal);
  EXPECT_FALSE(fs::exists(render.Temp())) << render.Temp();
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".stagetool-")) << entry.path();
  if (c.ignoredByTheCaller) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(e2e::ReadWholeFile(dir.Path() + "/out.png").substr(1, 3), "PNG");
  } else {
    EXPECT_EQ(status, 128 + c.signal);
    EXPECT_EQ(e2e::ReadWholeFile(dir.Path() + "/out.png"), "the picture before");
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderSignal,
                         ::testing::Values(SignalCase{SIGINT, false}, SignalCase{SIGTERM, false},
                                           SignalCase{SIGHUP, false}, SignalCase{SIGQUIT, false},
                                           SignalCase{SIGPIPE, false}, SignalCase{SIGUSR1, false},
                                           SignalCase{SIGUSR2, false}, SignalCase{SIGALRM, false},
                                           SignalCase{SIGHUP, true}, SignalCase{SIGUSR1, true}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(sigabbrev_np(info.param.signal)) +
                                  (info.param.ignoredByTheCaller ? "Ignored" : "");
                         });

// Ended by a signal half way, init takes back the files and the folders
// it made, its parents' included, so that it can run again.
TEST(StagetoolProcess, InitEndedBySignalTakesBackWhatItMade) {
  ScratchDir dir;
  LaunchOptions options;
  options.argv = {kStagetool, "init", "new/deep"};
  options.workDir = dir.Path();
  for (int attempt = 0; attempt < 20; ++attempt) {
    fs::remove_all(fs::path(dir.Path()) / "new");
    const CreationWatch watch(dir.Path());
    ChildProcess child(options);
    ASSERT_TRUE(watch.Next(10000)) << "init made nothing";
    ::kill(child.Pid(), SIGSTOP);
    // Stopped once it has begun and before its last file is in place.
    if (!fs::exists(fs::path(dir.Path()) / "new") || fs::exists(fs::path(dir.Path()) / "new/deep/.editorconfig")) {
      ::kill(child.Pid(), SIGCONT);
      child.WaitForExit(milliseconds{10000});
      continue;
    }
    ::kill(child.Pid(), SIGHUP);
    ::kill(child.Pid(), SIGCONT);
    EXPECT_EQ(child.WaitForExit(milliseconds{10000}), 128 + SIGHUP);
    EXPECT_TRUE(fs::is_empty(dir.Path())) << "left " << fs::begin(fs::directory_iterator(dir.Path()))->path();
    EXPECT_EQ(ChildProcess(options).WaitForExit(milliseconds{10000}), 0) << "init again";
    return;
  }
  FAIL() << "every init ended before it could be stopped";
}

struct LimitCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;
  // What the folder holds afterwards, besides media/ and out.png.
  std::vector<std::string> after;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public ::testing::TestWithParam<LimitCase> {};

// Under `ulimit -f`, a write past the limit is an error with its reason:
// status 2, the old picture kept, no temporary file, no half-written map
// and no folder of init's left, so that init can run again.
TEST_P(FileSizeLimit, IsAnErrorThatLeavesNothingBehind) {
  const LimitCase& c = GetParam();
  ScratchDir dir;
  dir.CopyMedia("media");
  dir.Write("out.png", "the picture before");
  LaunchOptions options;
  options.argv = {"/bin/sh", "-c", R"(ulimit -f 1; exec "$0" "$@")", kStagetool};
  options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
  options.workDir = dir.Path();
  options.stderrPath = dir.Path() + "/errors.txt";
  ChildProcess child(options);
  EXPECT_EQ(child.WaitForExit(milliseconds{20000}), 2);
  EXPECT_EQ(e2e::ReadWholeFile(options.stderrPath), "stagetool: " + c.error + "\n");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, c.after);
  EXPECT_EQ(e2e::ReadWholeFile(dir.Path() + "/out.png"), "the picture before");

  options.argv = {kStagetool};
  options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
  EXPECT_EQ(ChildProcess(options).WaitForExit(milliseconds{20000}), 0) << "without the limit";
}

INSTANTIATE_TEST_SUITE_P(Commands, FileSizeLimit,
                         ::testing::Values(LimitCase{"Render",
                                                     {"render", "--scale", "1", "-o", "out.png"},
                                                     "cannot write out.png: File too large",
                                                     {"errors.txt", "media", "out.png"}},
                                           LimitCase{"InitOfANewFolder",
                                                     {"init", "new/deep"},
                                                     "cannot write new/deep/media/mapdata.txt: File too large",
                                                     {"errors.txt", "media", "out.png"}}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Swaps `target` between a file and a link of the same folder, by renames
// of new hard links, as nobody, in a child process: until the test closes
// its end of the pipe, or at most `kMostSwaps` times.
class SwapperAsNobody {
 public:
  static constexpr long kMostSwaps = 20'000'000;

  SwapperAsNobody(const std::string& folder, const std::string& linkTarget) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string file = folder + "/mine";
    const std::string link = folder + "/link";
    const std::string next = folder + "/next";
    const std::string target = folder + "/out.png";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[1]);
      constexpr uid_t kNobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(testing::kCannotDropRoot);
      ::umask(0);
      ::close(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
      ::symlink(linkTarget.c_str(), link.c_str());
      pollfd stop{ends[0], POLLIN, 0};
      for (long swap = 0; swap < kMostSwaps; ++swap) {
        ::link(swap % 2 == 0 ? file.c_str() : link.c_str(), next.c_str());
        ::rename(next.c_str(), target.c_str());
        if (swap % 1024 == 0 && ::poll(&stop, 1, 0) != 0) break;
      }
      ::_exit(0);
    }
    ::close(ends[0]);
    stop_ = ends[1];
  }
  ~SwapperAsNobody() {
    ::close(stop_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  SwapperAsNobody(const SwapperAsNobody&) = delete;
  SwapperAsNobody& operator=(const SwapperAsNobody&) = delete;

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
};

// Two users of one machine: a render into a sticky shared folder (/tmp's
// kind) while nobody swaps the destination between a 0666 file of its own
// and a link to the renderer's notes. However the swaps fall, the notes
// keep their bytes and their mode.
TEST(StagetoolProcess, RaceOverTheDestinationNeverReachesAnotherFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
  const passwd* victim = ::getpwnam("daemon");
  if (victim == nullptr) GTEST_SKIP() << "needs a second user besides nobody (daemon)";
  ScratchDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  dir.MakeDir("home");
  dir.CopyMedia("home/media");
  dir.Write("home/notes.txt", "my notes\n");
  const std::string notes = dir.Path() + "/home/notes.txt";
  for (const std::string& mine : {dir.Path() + "/home", notes})
    ASSERT_EQ(::chown(mine.c_str(), victim->pw_uid, victim->pw_gid), 0);
  ASSERT_EQ(::chmod(notes.c_str(), 0600), 0);
  dir.MakeDir("shared");
  ASSERT_EQ(::chmod((dir.Path() + "/shared").c_str(), 01777), 0);

  const SwapperAsNobody swapper(dir.Path() + "/shared", notes);
  const std::string as = std::to_string(victim->pw_uid);
  int reached = 0;
  for (int run = 0; run < 40; ++run) {
    LaunchOptions options;
    options.argv = {"/usr/bin/setpriv", "--reuid=" + as, "--regid=" + as, "--clear-groups", kStagetool, "render", "-o",
                    "../shared/out.png"};
    options.workDir = dir.Path() + "/home";
    ChildProcess child(options);
    const std::optional<int> status = child.WaitForExit(milliseconds{20000});
    ASSERT_TRUE(status == 0 || status == 2) << "run " << run << ": " << status.value_or(-1);
    struct stat info {};
    ASSERT_EQ(::lstat(notes.c_str(), &info), 0);
    if (e2e::ReadWholeFile(notes) != "my notes\n" || (info.st_mode & 07777) != 0600) {
      ++reached;
      dir.Write("home/notes.txt", "my notes\n");
      ::chmod(notes.c_str(), 0600);
    }
  }
  EXPECT_EQ(reached, 0) << "of 40 renders reached the notes";
}

// The victim's files below `root`, links not followed: each name's mode,
// owner and bytes or link target.
std::map<std::string, std::string> Files(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string& shown = files[entry.path().lexically_relative(root).string()];
    shown = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid);
    if (S_ISLNK(info.st_mode))
      shown += " -> " + fs::read_symlink(entry.path()).string();
    else if (S_ISREG(info.st_mode))
      shown += " " + e2e::ReadWholeFile(entry.path());
  }
  return files;
}

struct PlantedCase {
  const char* name;
  const char* place;    // where the shared folder is made: empty for the system's temporary folder
  const char* planted;  // nobody's link in the shared folder
  const char* target;   // what it leads to, in the victim's folder
  std::vector<std::string> args;
  std::string error;  // '@' in it and in `args` stands for the shared folder
};

void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }

std::string Shared(std::string text, const std::string& shared) {
  if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, shared);
  return text;
}

class PlantedLink : public ::testing::TestWithParam<PlantedCase> {};

// Two users of one machine: nobody plants a link in a sticky, world-writable
// folder (/tmp's kind, or /dev/shm), leading into the victim's private
// folder; the victim (daemon) then renders, exports or starts a stage there. Refused on
// whichever name of the path the link is met, as fs.protected_symlinks=1
// would refuse it, whatever that setting: status 2, one line, nothing of
// the victim's changed and nothing written into the shared folder, not even
// the tileset.
TEST_P(PlantedLink, IsRefusedWhereverItIsOnThePath) {
  const PlantedCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as two users";
  if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
  const passwd* victim = ::getpwnam("daemon");
  if (victim == nullptr) GTEST_SKIP() << "needs a second user besides nobody (daemon)";
  if (*c.place != '\0' && !fs::is_directory(c.place)) GTEST_SKIP() << "no " << c.place;
  RecordProperty("sticky_folder_protections", testing::StickyFolderProtections());
  ScratchDir home;
  ScratchDir shareds = *c.place == '\0' ? ScratchDir() : ScratchDir(c.place);
  home.CopyMedia("media");
  home.Write("private/precious.png", "my picture");
  home.Write("private/x.tmx", "my map");
  home.Write("private/stagetiles.tsx", "my tileset, edited by hand");
  for (const auto& entry : fs::recursive_directory_iterator(home.Path()))
    ASSERT_EQ(::lchown(entry.path().c_str(), victim->pw_uid, victim->pw_gid), 0);
  ASSERT_EQ(::chown(home.Path().c_str(), victim->pw_uid, victim->pw_gid), 0);
  ASSERT_EQ(::chmod((home.Path() + "/private").c_str(), 0700), 0);
  ASSERT_EQ(::chmod((home.Path() + "/private/precious.png").c_str(), 0600), 0);
  const std::string shared = shareds.Path() + "/shared";
  ASSERT_EQ(::chmod(shareds.Path().c_str(), 0755), 0);
  shareds.MakeDir("shared");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string link = shared + "/" + c.planted;
  ASSERT_EQ(::symlink((home.Path() + "/" + c.target).c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  const auto before = Files(home.Path());

  LaunchOptions options;
  const std::string as = std::to_string(victim->pw_uid);
  options.argv = {"/usr/bin/setpriv", "--reuid=" + as, "--regid=" + as, "--clear-groups", kStagetool};
  for (const std::string& arg : c.args) options.argv.push_back(Shared(arg, shared));
  options.workDir = home.Path();
  options.stderrPath = shareds.Path() + "/errors.txt";
  ChildProcess child(options);
  EXPECT_EQ(child.WaitForExit(milliseconds{20000}), 2) << testing::StickyFolderProtections();
  EXPECT_EQ(e2e::ReadWholeFile(options.stderrPath), "stagetool: " + Shared(c.error, shared) + "\n");
  EXPECT_EQ(Files(home.Path()), before);
  std::vector<std::string> inShared;
  for (const auto& entry : fs::directory_iterator(shared)) inShared.push_back(entry.path().filename());
  EXPECT_EQ(inShared, std::vector<std::string>{c.planted});
}

INSTANTIATE_TEST_SUITE_P(Commands, PlantedLink,
                         ::testing::Values(PlantedCase{"RenderOverALinkUnderDevShm",
                                                       "/dev/shm",
                                                       "stage.png",
                                                       "private/precious.png",
                                                       {"render", "-o", "@/stage.png"},
                                                       "cannot write @/stage.png: Permission denied"},
                                           PlantedCase{"ExportBesideALinkToTheTilesetPictureUnderDevShm",
                                                       "/dev/shm",
                                                       "stagetiles.png",
                                                       "private/precious.png",
                                                       {"export", "-o", "@/new.tmx", "media/mapdata.txt"},
                                                       "cannot write @/stagetiles.png: Permission denied"},
                                           PlantedCase{"RenderThroughAFolderLink",
                                                       "",
                                                       "outdir",
                                                       "private",
                                                       {"render", "-o", "@/outdir/precious.png"},
                                                       "cannot write @/outdir/precious.png: Permission denied"},
                                           PlantedCase{"ExportThroughAFolderLink",
                                                       "",
                                                       "outdir",
                                                       "private",
                                                       {"export", "-o", "@/outdir/x.tmx", "media/mapdata.txt"},
                                                       "cannot write @/outdir/x.tmx: Permission denied"},
                                           PlantedCase{"ExportThroughAFolderLinkUnderDevShm",
                                                       "/dev/shm",
                                                       "outdir",
                                                       "private",
                                                       {"export", "-o", "@/outdir/x.tmx", "media/mapdata.txt"},
                                                       "cannot write @/outdir/x.tmx: Permission denied"},
                                           PlantedCase{"ExportOverARefusedLink",
                                                       "",
                                                       "x.tmx",
                                                       "private/x.tmx",
                                                       {"export", "-o", "@/x.tmx", "media/mapdata.txt"},
                                                       "cannot write @/x.tmx: Permission denied"},
                                           PlantedCase{"InitThroughAFolderLink",
                                                       "",
                                                       "outdir",
                                                       "private",
                                                       {"init", "@/outdir/stage"},
                                                       "cannot open @/outdir: Permission denied"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DescriptorCase {
  const char* name;
  std::string output;
  std::string redirection;
};

class RenderToADescriptor : public ::testing::TestWithParam<DescriptorCase> {};

// -o with a descriptor's name writes through the descriptor the shell
// opened: appended to a log, the picture follows the log's lines.
TEST_P(RenderToADescriptor, WritesAsTheShellOpenedIt) {
  const DescriptorCase& c = GetParam();
  ScratchDir dir;
  dir.CopyMedia("media");
  const std::string log = "line one\nline two\n";
  dir.Write("app.log", log);
  LaunchOptions options;
  options.argv = {"/bin/sh", "-c", R"(exec "$0" render -o "$1" )" + c.redirection + " app.log", kStagetool, c.output};
  options.workDir = dir.Path();
  options.stderrPath = dir.Path() + "/errors.txt";
  ChildProcess child(options);
  ASSERT_EQ(child.WaitForExit(milliseconds{20000}), 0) << e2e::ReadWholeFile(options.stderrPath);

  const std::string written = e2e::ReadWholeFile(dir.Path() + "/app.log");
  ASSERT_TRUE(written.starts_with(log)) << written.substr(0, 40);
  const std::string png = written.substr(log.size());
  std::string error;
  const std::optional<RgbaImage> image =
      DecodePng({reinterpret_cast<const unsigned char*>(png.data()), png.size()}, error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->height, 300);
}

void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.output; }

INSTANTIATE_TEST_SUITE_P(Names, RenderToADescriptor,
                         ::testing::Values(DescriptorCase{"DevStdout", "/dev/stdout", ">>"},
                                           DescriptorCase{"DevFd", "/dev/fd/3", "3>>"},
                                           DescriptorCase{"ProcSelfFd", "/proc/self/fd/1", ">>"}),
                         [](const ::testing::TestParamInfo<DescriptorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sv
