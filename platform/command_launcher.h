// Commands that a window starts and does not wait for (an editor, say): each
// runs detached in a session of its own with standard input from /dev/null,
// and is reaped when it ends, without the window ever blocking on it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace sv {

// One per process: it owns the process's SIGCHLD handler while it lives.
class CommandLauncher {
 public:
  CommandLauncher();
  ~CommandLauncher();
  CommandLauncher(const CommandLauncher&) = delete;
  CommandLauncher& operator=(const CommandLauncher&) = delete;

  // Starts argv[0] (looked up in PATH when it holds no '/') with `argv`, no
  // shell in between. False, with `error` saying why in one line, when it
  // cannot be started.
  bool Start(const std::vector<std::string>& argv, std::string& error);
  // Readable once a command has ended: a wait that includes it wakes then,
  // so that TakeFailures can be called.
  int Descriptor() const { return wakeRead_; }
  // Reaps the commands that have ended; one line for each that failed,
  // "CMD exited with status 1" or "CMD was killed by signal 9".
  std::vector<std::string> TakeFailures();
  // Commands started and not yet reaped.
  std::size_t Running() const { return running_.size(); }

 private:
  struct Child {
    pid_t pid;
    std::string name;
  };
  int wakeRead_ = -1;
  std::vector<Child> running_;
};

}  // namespace sv
