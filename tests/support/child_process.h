// Child processes for the window tests and the process benchmark: started
// with their own environment, working directory and output files, waited
// for with a deadline, and ended by their own id, never by name.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct LaunchOptions {
  std::vector<std::string> argv;
  std::string workDir;  // empty: the test's own
  // Set in the child's environment on top of the test's; an empty value
  // removes the variable.
  std::map<std::string, std::string> env;
  std::string stdoutPath = "/dev/null";
  std::string stderrPath = "/dev/null";
  int inheritedFd = -1;  // passed to the child as fd 3 when set
};

class ChildProcess {
 public:
  explicit ChildProcess(const LaunchOptions& options);  // throws when it cannot start
  ~ChildProcess();                                      // stops and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // The moment just before it was started.
  Clock::time_point Started() const { return started_; }
  bool Running();
  // The exit status (128 + signal for a child killed by a signal), or nothing
  // when the child is still running at the deadline.
  std::optional<int> WaitForExit(milliseconds timeout);
  // SIGTERM, so that a server can remove its sockets and lock files; SIGKILL
  // when that has not ended it within a second.
  void Stop();

 private:
  void Reap(int waitStatus);

  pid_t pid_ = -1;
  Clock::time_point started_;
  std::optional<int> status_;
};

// What a child wrote to a file such as its stderr, whole.
std::string ReadWholeFile(const std::string& path);

// Processor time all the process's threads have used so far, in seconds.
double CpuSeconds(pid_t pid);
// Times any of the process's threads has gone to sleep of its own accord
// (voluntary context switches), so far: its wake-ups.
long VoluntarySwitches(pid_t pid);
// True while every thread of the process is asleep (state S): blocked in a
// call, neither running nor waiting for a processor.
bool AllThreadsAsleep(pid_t pid);
// Resident set size in KiB, now and at its peak.
long ResidentKib(pid_t pid);
long PeakResidentKib(pid_t pid);

}  // namespace e2e
