/*
 * Starts a program with fork and exec, samples its processor time and peak memory from /proc, and
 * collects its exit status. pid_ ties these together: it is positive while a child is held and -1
 * once Stop, Wait or a move has given it up. Take the /proc readings before Stop or Wait, which
 * reap the child.
 */
#include "bench/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace sv::bench {

namespace {

constexpr auto kStopTimeout = std::chrono::seconds(5);

// `argv` needs at least the program's name. Failures in the child come back as exit statuses, 126
// for the folder and 127 for the exec, and _exit leaves the parent's buffered output and exit
// handlers alone.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& workDir, const Environment& environment) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid > 0) return pid;
  if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  const int devNull = open("/dev/null", O_RDWR);
  dup2(devNull, STDIN_FILENO);
  dup2(devNull, STDOUT_FILENO);
  execvp(args[0], args.data());
  _exit(127);
}

// A death by signal becomes 128 plus its number: SIGTERM, 15, gives 143.
int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workDir,
                           const Environment& environment)
    : started_(Clock::now()) {
  pid_ = Spawn(argv, workDir, environment);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), started_(other.started_) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Stop();
}

// Each thread's schedstat starts with its time on a processor, in
// nanoseconds: finer than the clock ticks of /proc/PID/stat.
double ChildProcess::CpuSeconds() const {
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  double total = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    double nanoseconds = 0;
    if (schedstat >> nanoseconds) total += nanoseconds / 1e9;
  }
  closedir(dir);
  return total;
}

double ChildProcess::PeakRssMib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string key;
  // Each turn reads a line's first word; any but VmHWM has the rest of its line skipped. The
  // figure is in KiB, so 20480 gives 20.
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib / 1024;
    }
    status.ignore(1 << 16, '\n');
  }
  return 0;
}

int ChildProcess::Stop() {
  // Needs a held child: kill with -1 would signal every process it may.
  kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + kStopTimeout;
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    // SIGKILL cannot be caught, so the wait after it may block.
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  return ExitStatus(status);
}

int ChildProcess::Wait() {
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return ExitStatus(status);
}

void RunTool(const std::vector<std::string>& argv, const Environment& environment) {
  ChildProcess tool(argv, "", environment);
  if (tool.Wait() != 0) throw std::runtime_error(argv[0] + " failed");
}

}  // namespace sv::bench
