// A program the process benchmark starts, and what /proc tells of it.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/x_display.h"

namespace sv::bench {

using Environment = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
 public:
  // Starts `argv` in `workDir` with `environment` added to this process's.
  ChildProcess(const std::vector<std::string>& argv, const std::string& workDir, const Environment& environment);
  // Stops it if it still runs.
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;

  // The moment just before the fork.
  Clock::time_point Started() const { return started_; }
  // Processor time used so far by all its threads, user and system.
  double CpuSeconds() const;
  // Its peak resident set (VmHWM), in MiB.
  double PeakRssMib() const;
  // Asks it to end (SIGTERM), as a session ending would; kills it if it has
  // not ended within a few seconds. Its exit status.
  int Stop();
  // Waits for it to end by itself; its exit status.
  int Wait();

 private:
  pid_t pid_ = -1;
  Clock::time_point started_;
};

// Runs a tool to its end, e.g. xdotool, with `environment` added.
void RunTool(const std::vector<std::string>& argv, const Environment& environment);

}  // namespace sv::bench
