/*
 * Starts a child with posix_spawnp, learns of its end through waitpid and reads its figures from
 * /proc. The state of a ChildProcess is pid_ and status_: while status_ is empty the child has not
 * been reaped, and Running is the check that notices an end and has Reap record it. WaitForExit
 * repeats that check until a deadline, and Stop, which the destructor calls, builds on both to end
 * the child with signals. Once status_ is set, pid_ is neither signalled nor waited for again,
 * since the system may have given the number to another process.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

namespace {

constexpr milliseconds kPollInterval{5};

// An overridden name is left out of the inherited entries first, so it cannot appear twice. With
// HOME=/root and PATH=/bin inherited, the overrides HOME="" and LANG=C give PATH=/bin and LANG=C.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    if (!overrides.contains(name)) merged.push_back(text);
  }
  for (const auto& [name, value] : overrides) {
    if (!value.empty()) merged.push_back(name + "=" += value);
  }
  return merged;
}

// The pointers borrow the strings' own buffers, so `strings` must outlive them unchanged. The null
// at the end is how the spawn call finds the end of the list.
std::vector<char*> PointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn's file actions, released however the start ends.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// A field of a status file (/proc/PID/status, or a thread's).
std::string StatusField(const fs::path& statusFile, const std::string& key) {
  std::ifstream status(statusFile);
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key + ":")) return line.substr(key.size() + 1);
  }
  throw std::runtime_error("no " + key + " in " + statusFile.string());
}

std::string StatusField(pid_t pid, const std::string& key) {
  return StatusField("/proc/" + std::to_string(pid) + "/status", key);
}

// `read` of each of the process's threads' /proc folders, summed.
template <typename Read>
auto SumOverThreads(pid_t pid, Read read) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  // The sum has the type `read` returns: double for seconds, long for switches, int for a count of
  // threads.
  decltype(read(tasks)) total = 0;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) total += read(task.path());
  if (error) throw std::runtime_error("no tasks for process " + std::to_string(pid));
  return total;
}

}  // namespace

ChildProcess::ChildProcess(const LaunchOptions& options) {
  FileActions actions;
  posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.Get(), 1, options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(actions.Get(), 2, options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (options.inheritedFd >= 0) posix_spawn_file_actions_adddup2(actions.Get(), options.inheritedFd, 3);
  // File actions run in the order they were added, so relative output paths above are still
  // resolved in the test's own directory, not in workDir.
  if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(actions.Get(), options.workDir.c_str());

  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = MergedEnvironment(options.env);
  started_ = Clock::now();
  const int error =
      posix_spawnp(&pid_, args.at(0).c_str(), actions.Get(), nullptr, PointersTo(args).data(), PointersTo(env).data());
  // posix_spawnp returns the error number itself instead of setting errno.
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
  }
}

ChildProcess::~ChildProcess() { Stop(); }

// An exit with 3 gives 3, and a death by SIGTERM (15) gives 143.
void ChildProcess::Reap(int waitStatus) {
  status_ = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

bool ChildProcess::Running() {
  if (status_ || pid_ < 0) return false;
  int waitStatus = 0;
  // With WNOHANG, waitpid returns 0 at once for a child still running, which leaves status_ empty.
  if (waitpid(pid_, &waitStatus, WNOHANG) == pid_) Reap(waitStatus);
  return !status_;
}

std::optional<int> ChildProcess::WaitForExit(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(kPollInterval);
  // A last look for a child that ended after the loop's final check; it returns at once when the
  // end is already recorded.
  Running();
  return status_;
}

void ChildProcess::Stop() {
  // This check also reaps a child that has ended unnoticed, so it does not stay behind as a
  // zombie.
  if (!Running()) return;
  kill(pid_, SIGTERM);
  // Tests whether there is a status at all, so an exit with 0 counts as ended too.
  if (WaitForExit(milliseconds{1000})) return;
  kill(pid_, SIGKILL);
  int waitStatus = 0;
  if (waitpid(pid_, &waitStatus, 0) == pid_) Reap(waitStatus);
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each thread's schedstat starts with its time on a processor, in
// nanoseconds: finer than the clock ticks of /proc/PID/stat.
double CpuSeconds(pid_t pid) {
  return SumOverThreads(pid, [](const fs::path& task) {
    std::ifstream schedstat(task / "schedstat");
    double nanoseconds = 0;
    return schedstat >> nanoseconds ? nanoseconds / 1e9 : 0.0;
  });
}

long VoluntarySwitches(pid_t pid) {
  return SumOverThreads(pid, [](const fs::path& task) {
    try {
      return std::stol(StatusField(task / "status", "voluntary_ctxt_switches"));
    } catch (const std::runtime_error&) {
      return 0L;  // the thread has just ended
    }
  });
}

// A thread's state is the field after the command name, which is in
// parentheses and may hold any byte, a ')' too.
bool AllThreadsAsleep(pid_t pid) {
  // Counts the threads that are not asleep. The last ')' ends the name, so "(a) b) S 1" is read as
  // state S. A stat file that cannot be read counts as running, which makes the answer false.
  const int running = SumOverThreads(pid, [](const fs::path& task) {
    std::ifstream stat(task / "stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && line.compare(nameEnd, 4, ") S ") == 0 ? 0 : 1;
  });
  return running == 0;
}

// The field reads like "   5120 kB": stol skips the blanks and stops at the unit. A zombie has no
// such line, so StatusField throws for it.
long ResidentKib(pid_t pid) { return std::stol(StatusField(pid, "VmRSS")); }

long PeakResidentKib(pid_t pid) { return std::stol(StatusField(pid, "VmHWM")); }

}  // namespace e2e
