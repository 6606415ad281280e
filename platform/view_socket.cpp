// The listener is one epoll descriptor that the kit sleeps on beside the X
// connection: it holds the listening socket, each connection still sending
// its line, and a timer armed only while such a connection has a deadline,
// so that a still window with its socket open is woken by nothing. An
// editor's text is read to its announced length and no further.
#include "platform/view_socket.h"

#include <dirent.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>

namespace sv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSocketPrefix = "stagetool-view-";
constexpr std::string_view kEditorSocketPrefix = "stagetool-editor-";
// Room for a burst of gotos between two of the view's accepts.
constexpr int kBacklog = 64;
// Accepts in one Take: a peer that connects without end still leaves the
// window its turn.
constexpr int kMostAccepts = 256;
// Between tries at a view whose backlog is full.
constexpr std::chrono::milliseconds kBusyPause{10};

std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
  const char* end = text.data() + text.size();
  auto [stop, failure] = std::from_chars(text.data(), end, value);
  return !text.empty() && failure == std::errc() && stop == end;
}

// Splits off the text before the first `separator`; the rest stays in `text`.
std::string_view TakeUntil(std::string_view& text, char separator) {
  const std::size_t at = text.find(separator);
  const std::string_view head = text.substr(0, at);
  text = at == std::string_view::npos ? std::string_view() : text.substr(at + 1);
  return head;
}

// A connected, non-blocking socket to `path`; -1, with errno saying why,
// when nobody listens there (ECONNREFUSED) or its backlog is full (EAGAIN).
int ConnectTo(const std::string& path) {
  sockaddr_un address{};
  if (!SocketAddress(path, address)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int cause = errno;
    ::close(fd);
    errno = cause;
    return -1;
  }
  return fd;
}

// ConnectTo, tried again while the backlog is full, until `until`.
int ConnectWhileBusy(const std::string& path, Clock::time_point until) {
  for (;;) {
    const int fd = ConnectTo(path);
    if (fd >= 0 || errno != EAGAIN || Clock::now() >= until) return fd;
    std::this_thread::sleep_for(kBusyPause);
  }
}

// Whether `path` is a socket file of this user: a symlink or anything else
// planted under a view socket's name is never followed.
bool IsOwnSocket(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

// The pid at the end of a socket name that starts with `prefix`; 0 for any
// other name.
pid_t SocketPid(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return 0;
  pid_t pid = 0;
  return ParseNumber(name.substr(prefix.size()), pid) && pid > 0 ? pid : 0;
}

// The view sockets in `dir`, by full path; with `editors`, the editors'
// back channels too.
std::vector<std::string> ViewSocketPaths(const std::string& dir, bool editors = false) {
  std::vector<std::string> paths;
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return paths;
  while (const dirent* entry = ::readdir(folder)) {
    const bool editor = editors && SocketPid(entry->d_name, kEditorSocketPrefix) != 0;
    if (editor || ViewSocketPid(entry->d_name) != 0) paths.push_back(dir + "/" + entry->d_name);
  }
  ::closedir(folder);
  return paths;
}

bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) return false;
    text.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

void ComplaintLimit::Add(std::string line, Clock::time_point now, std::vector<std::string>& out) {
  Flush(now, out);
  if (held_ == 0 && now >= quietUntil_) {
    out.push_back(std::move(line));
    quietUntil_ = now + kComplaintSpan;
    return;
  }
  last_ = std::move(line);
  ++held_;
}

void ComplaintLimit::Flush(Clock::time_point now, std::vector<std::string>& out) {
  if (held_ == 0 || now < quietUntil_) return;
  const long more = held_ - 1;
  out.push_back(more == 0 ? last_ : last_ + " (and " + std::to_string(more) + " more like it held back)");
  held_ = 0;
  quietUntil_ = now + kComplaintSpan;
}

std::optional<ComplaintLimit::Clock::time_point> ComplaintLimit::Due() const {
  if (held_ == 0) return std::nullopt;
  return quietUntil_;
}

std::string FormatGotoRequest(const GotoRequest& request) {
  return "goto " + std::to_string(request.device) + " " + std::to_string(request.inode) + " " +
         std::to_string(request.line) + ":" + std::to_string(request.column) + "\n";
}

std::string FormatEditorText(const EditorText& text) {
  return "text " + std::to_string(text.device) + " " + std::to_string(text.inode) + " " + std::to_string(text.editor) +
         " " + std::to_string(text.bytes.size()) + "\n" + text.bytes;
}

std::string FormatSavedFile(const SavedFile& saved) {
  return "saved " + std::to_string(saved.device) + " " + std::to_string(saved.inode) + "\n";
}

std::string FormatEditorClick(const EditorClick& click) {
  return "click " + std::to_string(click.device) + " " + std::to_string(click.inode) + " " +
         std::to_string(click.line) + ":" + std::to_string(click.column) + "\n";
}

std::string FormatViewMessage(const ViewMessage& message) {
  struct Formatter {
    std::string operator()(const GotoRequest& m) const { return FormatGotoRequest(m); }
    std::string operator()(const EditorText& m) const { return FormatEditorText(m); }
    std::string operator()(const SavedFile& m) const { return FormatSavedFile(m); }
    std::string operator()(const EditorClick& m) const { return FormatEditorClick(m); }
  };
  return std::visit(Formatter{}, message);
}

namespace {

// "VERB DEVICE INODE LINE:COLUMN", the form a goto and a click share.
template <typename Place>
bool ParsePlace(std::string_view line, std::string_view verb, Place& place) {
  std::string_view rest = line;
  Place parsed;
  const bool file = TakeUntil(rest, ' ') == verb && ParseNumber(TakeUntil(rest, ' '), parsed.device) &&
                    ParseNumber(TakeUntil(rest, ' '), parsed.inode);
  const std::string_view lineText = TakeUntil(rest, ':');
  if (!file || !ParseNumber(lineText, parsed.line) || !ParseNumber(rest, parsed.column) || parsed.line < 1 ||
      parsed.column < 1) {
    return false;
  }
  place = parsed;
  return true;
}

// "text DEVICE INODE EDITOR LENGTH": the text's head, its length in `length`.
bool ParseTextHead(std::string_view line, EditorText& text, std::size_t& length) {
  std::string_view rest = line;
  EditorText parsed;
  const bool head = TakeUntil(rest, ' ') == "text" && ParseNumber(TakeUntil(rest, ' '), parsed.device) &&
                    ParseNumber(TakeUntil(rest, ' '), parsed.inode) &&
                    ParseNumber(TakeUntil(rest, ' '), parsed.editor) && parsed.editor >= 0 && ParseNumber(rest, length);
  if (head) text = parsed;
  return head;
}

bool ParseSaved(std::string_view line, SavedFile& saved) {
  std::string_view rest = line;
  SavedFile parsed;
  const bool whole = TakeUntil(rest, ' ') == "saved" && ParseNumber(TakeUntil(rest, ' '), parsed.device) &&
                     ParseNumber(rest, parsed.inode);
  if (whole) saved = parsed;
  return whole;
}

constexpr const char* kForms =
    "not a message of the form 'goto DEVICE INODE LINE:COLUMN', 'text DEVICE INODE EDITOR LENGTH', "
    "'saved DEVICE INODE' or 'click DEVICE INODE LINE:COLUMN'";

}  // namespace

std::size_t ViewMessageSize(std::string_view header, std::string& error) {
  EditorText text;
  std::size_t length = 0;
  if (ParseTextHead(header, text, length)) {
    if (length <= kMaxEditorTextBytes) return header.size() + 1 + length;
    error = "a text longer than " + std::to_string(kMaxEditorTextBytes) + " bytes";
    return 0;
  }
  GotoRequest request;
  SavedFile saved;
  EditorClick click;
  if (ParsePlace(header, "goto", request) || ParseSaved(header, saved) || ParsePlace(header, "click", click)) {
    return header.size() + 1;
  }
  error = kForms;
  return 0;
}

bool ParseViewMessage(std::string_view bytes, ViewMessage& message, std::string& error) {
  const std::size_t end = bytes.find('\n');
  const std::string_view header = bytes.substr(0, end);
  if (end == std::string_view::npos || end >= kMaxMessageBytes) {
    error = "no line of at most " + std::to_string(kMaxMessageBytes) + " bytes at the start";
    return false;
  }
  if (ViewMessageSize(header, error) != bytes.size()) {
    if (error.empty()) error = "a message whose length is not the one its first line gives";
    return false;
  }
  GotoRequest request;
  EditorText text;
  SavedFile saved;
  EditorClick click;
  std::size_t length = 0;
  if (ParsePlace(header, "goto", request)) {
    message = request;
  } else if (ParseTextHead(header, text, length)) {
    text.bytes = std::string(bytes.substr(end + 1));
    message = std::move(text);
  } else if (ParseSaved(header, saved)) {
    message = saved;
  } else {
    ParsePlace(header, "click", click);
    message = click;
  }
  return true;
}

bool ParseGotoRequest(std::string_view line, GotoRequest& request, std::string& error) {
  if (ParsePlace(line, "goto", request)) return true;
  error = "not a request of the form 'goto DEVICE INODE LINE:COLUMN'";
  return false;
}

std::string ViewSocketName(pid_t pid) { return std::string(kSocketPrefix) + std::to_string(pid); }

pid_t ViewSocketPid(std::string_view name) { return SocketPid(name, kSocketPrefix); }

std::string EditorSocketName(pid_t pid) { return std::string(kEditorSocketPrefix) + std::to_string(pid); }

long PeerUid(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return -1;
  return static_cast<long>(credentials.uid);
}

ViewListener::~ViewListener() {
  for (Connection& connection : connections_) ::close(connection.fd);
  if (listener_ >= 0) ::close(listener_);
  if (timer_ >= 0) ::close(timer_);
  if (poller_ >= 0) ::close(poller_);
  struct stat info {};
  if (!path_.empty() && ::lstat(path_.c_str(), &info) == 0 && info.st_ino == inode_) ::unlink(path_.c_str());
}

bool ViewListener::Start(const std::string& dir, std::string& error, const std::string& name) {
  RemoveStaleViewSockets(dir);
  const std::string own = name.empty() ? ViewSocketName(::getpid()) : name;
  const std::string path = dir + "/" + own;
  // Bound under a name no client looks for, made private, listening, and
  // only then renamed into place: a socket under a view's name always
  // answers while its view runs.
  const std::string fresh = dir + "/." + own + ".new";
  sockaddr_un address{};
  if (!SocketAddress(fresh, address)) {
    error = "cannot listen at " + path + ": the path is too long for a socket";
    return false;
  }
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  poller_ = ::epoll_create1(EPOLL_CLOEXEC);
  timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (listener_ < 0 || poller_ < 0 || timer_ < 0) {
    error = Why("cannot listen at " + path);
    return false;
  }
  ::unlink(fresh.c_str());
  struct stat info {};
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(fresh.c_str(), 0600) != 0 || ::listen(listener_, kBacklog) != 0 || ::lstat(fresh.c_str(), &info) != 0 ||
      ::rename(fresh.c_str(), path.c_str()) != 0) {
    error = Why("cannot listen at " + path);
    ::unlink(fresh.c_str());
    return false;
  }
  path_ = path;
  inode_ = info.st_ino;
  epoll_event listening{EPOLLIN, {.fd = listener_}};
  epoll_event deadline{EPOLLIN, {.fd = timer_}};
  if (::epoll_ctl(poller_, EPOLL_CTL_ADD, listener_, &listening) != 0 ||
      ::epoll_ctl(poller_, EPOLL_CTL_ADD, timer_, &deadline) != 0) {
    error = Why("cannot listen at " + path);
    return false;
  }
  return true;
}

void ViewListener::Take(const ViewAnswerer& answer, std::vector<std::string>& complaints) {
  if (listener_ < 0) return;
  std::uint64_t expirations = 0;
  while (::read(timer_, &expirations, sizeof expirations) > 0) {
  }
  const auto now = Clock::now();
  for (Connection& connection : connections_) {
    if (Read(connection, answer, complaints)) {
      Close(connection);
    } else if (now >= connection.deadline) {
      Complain("no whole message within " + std::to_string(kMessageDeadline.count()) + " ms: ignored", complaints);
      Close(connection);
    }
  }
  std::erase_if(connections_, [](const Connection& connection) { return connection.fd < 0; });
  Accept(answer, complaints);
  limit_.Flush(Clock::now(), complaints);
  ArmDeadline();
}

void ViewListener::Complain(std::string line, std::vector<std::string>& complaints) {
  limit_.Add(std::move(line), Clock::now(), complaints);
}

void ViewListener::Accept(const ViewAnswerer& answer, std::vector<std::string>& complaints) {
  for (int accepts = 0; accepts < kMostAccepts; ++accepts) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0) return;
    if (const long uid = PeerUid(fd); uid != static_cast<long>(::getuid())) {
      Complain("refused a message from user " + std::to_string(uid) + ": only user " + std::to_string(::getuid()) +
                   " may send one",
               complaints);
      ::close(fd);
      continue;
    }
    Connection connection{fd, {}, Clock::now() + kMessageDeadline, 0};
    // A goto sends its line as it connects: it is answered here, however
    // many connections are still sending theirs.
    if (Read(connection, answer, complaints)) {
      ::close(fd);
    } else if (connections_.size() >= kMaxPendingConnections) {
      Complain("more than " + std::to_string(kMaxPendingConnections) +
                   " connections sending at once: dropped one that had sent no whole message",
               complaints);
      ::close(fd);
    } else {
      epoll_event readable{EPOLLIN, {.fd = fd}};
      ::epoll_ctl(poller_, EPOLL_CTL_ADD, fd, &readable);
      connections_.push_back(std::move(connection));
    }
  }
}

bool ViewListener::Read(Connection& connection, const ViewAnswerer& answer, std::vector<std::string>& complaints) {
  char buffer[4096];
  for (;;) {
    // Never past the message's announced end, and before its first line
    // has come never more than one byte past the line limit: enough to tell
    // it was passed.
    const std::size_t until = connection.size != 0 ? connection.size : kMaxMessageBytes + 1;
    const std::size_t room = until - connection.received.size();
    const ssize_t got = ::recv(connection.fd, buffer, std::min(room, sizeof buffer), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;  // nothing more for now
    connection.received.append(buffer, static_cast<std::size_t>(got));
    if (Weigh(connection, answer, complaints)) return true;
    if (got == 0) {
      // A connection closed with nothing said is another view seeing
      // whether this one still listens.
      if (connection.size != 0) {
        Complain("message ended " + std::to_string(connection.size - connection.received.size()) +
                     " bytes short of the length it gave: ignored",
                 complaints);
      } else if (!connection.received.empty()) {
        Complain("message ended without a line end: ignored", complaints);
      }
      return true;
    }
  }
}

bool ViewListener::Weigh(Connection& connection, const ViewAnswerer& answer, std::vector<std::string>& complaints) {
  std::string error;
  if (connection.size == 0) {
    const std::size_t end = connection.received.find('\n');
    if (end == std::string::npos || end >= kMaxMessageBytes) {
      if (connection.received.size() < kMaxMessageBytes) return false;
      Complain("message longer than " + std::to_string(kMaxMessageBytes) + " bytes: ignored", complaints);
      return true;
    }
    connection.size = ViewMessageSize(std::string_view(connection.received).substr(0, end), error);
    if (connection.size == 0) {
      Complain("bad message: " + error, complaints);
      return true;
    }
  }
  if (connection.received.size() < connection.size) return false;
  ViewMessage message;
  if (ParseViewMessage(std::string_view(connection.received).substr(0, connection.size), message, error)) {
    SendAll(connection.fd, answer(message));
  } else {
    Complain("bad message: " + error, complaints);
  }
  return true;
}

void ViewListener::Close(Connection& connection) {
  ::close(connection.fd);  // which takes it out of the epoll set
  connection.fd = -1;
}

void ViewListener::ArmDeadline() {
  itimerspec when{};
  std::optional<Clock::time_point> due = limit_.Due();
  for (const Connection& connection : connections_) {
    if (!due || connection.deadline < *due) due = connection.deadline;
  }
  if (due) {
    const auto earliest = *due;
    // Relative, with at least a nanosecond: zero would disarm it.
    const auto left = std::max<Clock::duration>(earliest - Clock::now(), std::chrono::nanoseconds(1));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    when.it_value.tv_sec = seconds.count();
    when.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count();
  }
  ::timerfd_settime(timer_, 0, &when, nullptr);
}

// A socket that refuses connections has no listener: its view is gone
// without removing it. A new view could take the same name only with the
// same pid, which the kernel gives no two live processes.
void RemoveStaleViewSockets(const std::string& dir) {
  for (const std::string& path : ViewSocketPaths(dir, true)) {
    if (!IsOwnSocket(path)) continue;
    const int fd = ConnectTo(path);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno == ECONNREFUSED) {
      ::unlink(path.c_str());
    }
  }
}

std::vector<ViewAnswer> AskEveryView(const std::string& dir, const std::string& message,
                                     std::chrono::milliseconds timeout) {
  struct Asked {
    pid_t pid;
    int fd;
    std::string received;
  };
  std::vector<Asked> asked;
  std::vector<ViewAnswer> answers;
  const auto busyUntil = Clock::now() + kBusyRetry;
  for (const std::string& path : ViewSocketPaths(dir)) {
    if (!IsOwnSocket(path)) continue;
    const pid_t pid = ViewSocketPid(path.substr(dir.size() + 1));
    const int fd = ConnectWhileBusy(path, busyUntil);
    if (fd < 0) {
      if (errno == EAGAIN) answers.push_back({pid, ""});
      continue;
    }
    if (PeerUid(fd) != static_cast<long>(::getuid())) {
      ::close(fd);
      continue;
    }
    // A view flooded with connections may drop this one before it answers.
    if (!SendAll(fd, message)) {
      answers.push_back({pid, ""});
      ::close(fd);
      continue;
    }
    asked.push_back({pid, fd, {}});
  }
  const auto deadline = Clock::now() + timeout;
  while (!asked.empty()) {
    std::vector<pollfd> waiting;
    waiting.reserve(asked.size());
    for (const Asked& view : asked) waiting.push_back({view.fd, POLLIN, 0});
    const int ready = ::poll(waiting.data(), waiting.size(), MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      if (waiting[i].revents == 0) continue;
      Asked& view = asked[i];
      char buffer[kMaxMessageBytes];
      const ssize_t got = ::recv(view.fd, buffer, sizeof buffer, 0);
      if (got > 0) view.received.append(buffer, static_cast<std::size_t>(got));
      const std::size_t end = view.received.find('\n');
      const bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
      if (end != std::string::npos) {
        answers.push_back({view.pid, view.received.substr(0, end)});
      } else if (ended) {
        answers.push_back({view.pid, ""});
      }
      if (end != std::string::npos || ended || view.received.size() > kMaxMessageBytes) {
        ::close(view.fd);
        view.fd = -1;
      }
    }
    std::erase_if(asked, [](const Asked& view) { return view.fd < 0; });
  }
  answers.reserve(answers.size() + asked.size());
  for (const Asked& view : asked) {
    answers.push_back({view.pid, ""});
    ::close(view.fd);
  }
  return answers;
}

bool SendToSocket(const std::string& dir, const std::string& name, const std::string& message) {
  const std::string path = dir + "/" + name;
  if (!IsOwnSocket(path)) return false;
  const int fd = ConnectTo(path);
  if (fd < 0) return false;
  // A short message fits the socket's buffer: sent whole at once, or not at all.
  const bool sent = PeerUid(fd) == static_cast<long>(::getuid()) &&
                    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
  ::close(fd);
  return sent;
}

ProcessEndWatch::ProcessEndWatch() : poller_(::epoll_create1(EPOLL_CLOEXEC)) {}

ProcessEndWatch::~ProcessEndWatch() {
  Forget();
  if (poller_ >= 0) ::close(poller_);
}

bool ProcessEndWatch::Watch(pid_t pid) {
  Forget();
  if (pid <= 0) return true;
  process_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  epoll_event ended{EPOLLIN, {.fd = process_}};
  if (process_ < 0 || ::epoll_ctl(poller_, EPOLL_CTL_ADD, process_, &ended) != 0) {
    Forget();
    return false;
  }
  pid_ = pid;
  return true;
}

bool ProcessEndWatch::TakeEnd() {
  if (process_ < 0) return false;
  pollfd ended{process_, POLLIN, 0};
  if (::poll(&ended, 1, 0) != 1) return false;
  Forget();
  return true;
}

void ProcessEndWatch::Forget() {
  if (process_ >= 0) ::close(process_);  // which takes it out of the epoll set
  process_ = -1;
  pid_ = 0;
}

ViewStartWatch::~ViewStartWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool ViewStartWatch::Watch(const std::string& dir, std::string& error) {
  dir_ = dir;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO | IN_ONLYDIR) < 0) {
    error = Why("cannot watch " + dir);
    return false;
  }
  return true;
}

ViewStartWatch::Outcome ViewStartWatch::WaitFor(pid_t pid, int exitFd, std::chrono::milliseconds timeout) {
  const std::string path = dir_ + "/" + ViewSocketName(pid);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Checked after each wake, and once before the first: the socket may
    // have come before the wait began.
    if (IsOwnSocket(path)) return Outcome::Listening;
    pollfd waiting[2] = {{fd_, POLLIN, 0}, {exitFd, POLLIN, 0}};
    const int ready = ::poll(waiting, 2, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return IsOwnSocket(path) ? Outcome::Listening : Outcome::TimedOut;
    if (waiting[1].revents != 0) return IsOwnSocket(path) ? Outcome::Listening : Outcome::Ended;
    alignas(inotify_event) char events[4096];
    while (::read(fd_, events, sizeof events) > 0) {
    }
  }
}

}  // namespace sv
