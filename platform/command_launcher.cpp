// posix_spawn starts the command: glibc reports a command that cannot be run
// (not found, not executable) as its result, so no child is left to reap for
// it. SIGCHLD writes a byte into a pipe that the window's wait includes.
#include "platform/command_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace sv {

namespace {

int wakeWrite = -1;  // the pipe's write end, for the signal handler

void NoteChildEnded(int) {
  const int saved = errno;
  const char byte = 0;
  // A full pipe already holds a wake-up: losing this byte loses nothing.
  [[maybe_unused]] const ssize_t written = ::write(wakeWrite, &byte, 1);
  errno = saved;
}

void DrainPipe(int fd) {
  char bytes[64];
  while (::read(fd, bytes, sizeof bytes) > 0) {
  }
}

std::string HowItEnded(const std::string& name, int status) {
  if (WIFSIGNALED(status)) return name + " was killed by signal " + std::to_string(WTERMSIG(status));
  return name + " exited with status " + std::to_string(WEXITSTATUS(status));
}

// Owns posix_spawn's attributes and file actions.
struct SpawnSetup {
  posix_spawnattr_t attributes{};
  posix_spawn_file_actions_t actions{};

  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
    // Its own session: no terminal signal of the window's reaches it, and
    // it outlives the window. Signals as a fresh process has them.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

CommandLauncher::CommandLauncher() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead_ = fds[0];
  wakeWrite = fds[1];
  struct sigaction action {};
  action.sa_handler = NoteChildEnded;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ::sigaction(SIGCHLD, &action, nullptr);
}

CommandLauncher::~CommandLauncher() {
  ::signal(SIGCHLD, SIG_DFL);
  // Whatever still runs goes on alone; init reaps it once this process ends.
  if (wakeRead_ >= 0) ::close(wakeRead_);
  if (wakeWrite >= 0) ::close(wakeWrite);
  wakeWrite = -1;
}

bool CommandLauncher::Start(const std::vector<std::string>& argv, std::string& error) {
  if (argv.empty()) {
    error = "no command to run";
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const SpawnSetup setup;
  pid_t pid = 0;
  const int failure = ::posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  if (failure != 0) {
    error = "cannot run " + argv[0] + ": " + std::strerror(failure);
    return false;
  }
  running_.push_back({pid, argv[0]});
  return true;
}

std::vector<std::string> CommandLauncher::TakeFailures() {
  if (wakeRead_ >= 0) DrainPipe(wakeRead_);
  std::vector<std::string> failures;
  std::erase_if(running_, [&](const Child& child) {
    int status = 0;
    const pid_t done = ::waitpid(child.pid, &status, WNOHANG);
    if (done != child.pid) return false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failures.push_back(HowItEnded(child.name, status));
    return true;
  });
  return failures;
}

}  // namespace sv
