// The stagetool program itself: a huge map file read in bounded memory, a
// map file swapped for a FIFO while it runs, standard output that cannot be
// written, and a render ended by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
#if defined(__SANITIZE_ADDRESS__)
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

class RenderSignal : public ::testing::TestWithParam<int> {};

// Stopped while its temporary file exists, then sent the signal: the render
// ends by that signal, removes its temporary file and leaves the old picture.
TEST_P(RenderSignal, RemovesTheTemporaryFile) {
  const int signal = GetParam();
  ScratchDir dir;
  dir.CopyMedia("media");
  dir.Write("media/mapdata.txt", Lines(Repeat(12, std::string(255, '1'))));
  dir.Write("out.png", "the picture before");
  LaunchOptions options;
  options.argv = {kStagetool, "render", "--scale", "1", "-o", "out.png"};
  options.workDir = dir.Path();

  // A fast machine may finish the render before it is stopped: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const CreationWatch watch(dir.Path());
    ChildProcess child(options);
    const std::optional<std::string> temp = watch.Next(10000);
    ASSERT_TRUE(temp) << "no temporary file was made";
    ::kill(child.Pid(), SIGSTOP);
    const fs::path tempPath = fs::path(dir.Path()) / *temp;
    if (!fs::exists(tempPath)) {
      ::kill(child.Pid(), SIGCONT);
      child.WaitForExit(milliseconds{10000});
      dir.Write("out.png", "the picture before");
      continue;
    }
    ::kill(child.Pid(), signal);
    ::kill(child.Pid(), SIGCONT);
    EXPECT_EQ(child.WaitForExit(milliseconds{10000}), 128 + signal);
    EXPECT_FALSE(fs::exists(tempPath)) << *temp;
    EXPECT_EQ(e2e::ReadWholeFile(dir.Path() + "/out.png"), "the picture before");
    return;
  }
  FAIL() << "every render ended before it could be stopped";
}

INSTANTIATE_TEST_SUITE_P(Signals, RenderSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
}  // namespace sv
