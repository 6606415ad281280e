// A view answers a goto for its own file with "ok" or "ok: NOTE", any other
// with "other". Every view of the file is asked and each shows the place;
// the command prints the notes they give, once each.
#include "tools/stage_window/goto_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "platform/kit.h"
#include "platform/lock_directory.h"
#include "platform/view_socket.h"
#include "stage/printed_name.h"
#include "tools/stage_window/view_program.h"

namespace sv {

namespace {

constexpr const char* kProgram = "stagetool";
constexpr int kFailedStatus = 2;
// A view answers at its next frame; one that is stopped or swamped gets this long.
constexpr std::chrono::milliseconds kAnswerTimeout{2000};
// A window that opens on a loaded machine.
constexpr std::chrono::milliseconds kStartTimeout{20000};

int Fail(const std::string& error, std::ostream& errors) {
  errors << kProgram << ": " << error << '\n';
  return kFailedStatus;
}

// The child's side of a start in the background: a session of its own, so
// that closing the editor's terminal leaves the window be, no input, and
// no death by SIGPIPE once the command's stderr is gone.
[[noreturn]] void BecomeDetachedView(const ViewOptions& options) {
  ::setsid();
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
  std::signal(SIGPIPE, SIG_IGN);
  std::string error;
  ExecViewProgram(options, error);
  const std::string line = std::string(kProgram) + ": " + error + "\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  ::_exit(255);
}

int StartInBackground(const ViewOptions& options, const std::string& dir, std::ostream& errors) {
  ViewStartWatch watch;
  std::string error;
  if (!watch.Watch(dir, error)) return Fail(error, errors);
  errors.flush();
  const pid_t pid = ::fork();
  if (pid < 0) return Fail(std::string("cannot start the view: ") + std::strerror(errno), errors);
  if (pid == 0) BecomeDetachedView(options);
  const int exitFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const ViewStartWatch::Outcome outcome = watch.WaitFor(pid, exitFd, kStartTimeout);
  if (exitFd >= 0) ::close(exitFd);
  if (outcome == ViewStartWatch::Outcome::Listening) return 0;
  if (outcome == ViewStartWatch::Outcome::TimedOut) {
    return Fail("the view started (process " + std::to_string(pid) + ") did not open its window within " +
                    std::to_string(kStartTimeout.count() / 1000) + " s",
                errors);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
  return Fail("the view ended on signal " + std::to_string(WTERMSIG(status)), errors);
}

}  // namespace

int GoToInRunningViews(const ViewOptions& options, std::ostream& errors) {
  const std::string path = NativePath(options.mapPath);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Fail("cannot open " + path + ": " + std::strerror(errno), errors);
  std::string error;
  const std::string dir = UserLockDirectory(error);
  if (dir.empty()) return Fail(error, errors);

  const GotoRequest request{info.st_dev, info.st_ino, options.goTo->line, options.goTo->column};
  bool shown = false;
  std::optional<pid_t> busy;
  std::set<std::string> said;
  for (const ViewAnswer& answer : AskEveryView(dir, FormatGotoRequest(request), kAnswerTimeout)) {
    const std::string& line = answer.line;
    if (line.empty()) {
      busy = answer.pid;
    } else if (line == "ok") {
      shown = true;
    } else if (line.starts_with("ok: ")) {
      shown = true;
      if (said.insert(line).second) {
        errors << kProgram << ": " << PrintedName(options.mapPath) << ':' << request.line << ':' << request.column
               << ": " << line.substr(4) << '\n';
      }
    } else if (line.starts_with("error: ")) {
      errors << kProgram << ": the view in process " << answer.pid << " says: " << line.substr(7) << '\n';
    }
  }
  if (shown) return 0;
  // A busy view may be one of this file: another would stand beside it.
  if (busy) return Fail("the view in process " + std::to_string(*busy) + " is busy: try the goto again", errors);
  return StartInBackground(options, dir, errors);
}

}  // namespace sv
