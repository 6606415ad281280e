// Talking to running view windows: each listens on a UNIX socket of its own
// in the user's private runtime folder, takes one message (a short line, or
// a line and an editor's text) from a peer of the same user, and answers
// with one line. An editor's language server listens the same way for the
// clicks views send back. Plain Linux, no window system.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sv {

// A message is one line of at most this many bytes, its LF included, and
// for an editor's text the text's bytes after it, all sent within the read
// deadline of the connection being accepted.
inline constexpr std::size_t kMaxMessageBytes = 80;
// The most of an editor's text a message carries: what a view reads of a
// file (the twelve rows of at most 255 characters the loader takes, 3084
// bytes with their line ends, and room to tell of the lines after them).
// A view holding eight connections still sending spends at most 8 x 8 KiB.
inline constexpr std::size_t kMaxEditorTextBytes = 8192;
inline constexpr std::chrono::milliseconds kMessageDeadline{500};
// Connections still sending their line; one more is dropped as it comes.
inline constexpr std::size_t kMaxPendingConnections = 8;
// Complaints about what peers send: one line in this span at most.
inline constexpr std::chrono::milliseconds kComplaintSpan{1000};

// "Show the cell at LINE:COLUMN of the file with this device and inode, if
// that is the file you show." Lines and columns count from 1.
struct GotoRequest {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  int line = 1;
  int column = 1;
  bool operator==(const GotoRequest&) const = default;
};

// "goto DEVICE INODE LINE:COLUMN\n".
std::string FormatGotoRequest(const GotoRequest& request);
// One line without its LF. False, with `error` saying why, for anything
// that is not exactly the form above with LINE and COLUMN from 1.
bool ParseGotoRequest(std::string_view line, GotoRequest& request, std::string& error);

// "Show these bytes instead of the file with this device and inode, if that
// is the file you show; send clicks on it to the editor whose back channel
// process `editor` runs (0: none)." The bytes are an editor's unsaved text,
// at most kMaxEditorTextBytes.
struct EditorText {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  pid_t editor = 0;
  std::string bytes;
  bool operator==(const EditorText&) const = default;
};

// "Show the file with this device and inode again, if that is your file."
struct SavedFile {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const SavedFile&) const = default;
};

// To an editor's back channel: "the cell clicked in a view of the file with
// this device and inode comes from LINE:COLUMN".
struct EditorClick {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  int line = 1;
  int column = 1;
  bool operator==(const EditorClick&) const = default;
};

using ViewMessage = std::variant<GotoRequest, EditorText, SavedFile, EditorClick>;

// "text DEVICE INODE EDITOR LENGTH\n" and the LENGTH bytes.
std::string FormatEditorText(const EditorText& text);
// "saved DEVICE INODE\n".
std::string FormatSavedFile(const SavedFile& saved);
// "click DEVICE INODE LINE:COLUMN\n".
std::string FormatEditorClick(const EditorClick& click);
std::string FormatViewMessage(const ViewMessage& message);

// How many bytes the message whose first line (without its LF) is
// `header` takes in all, that LF included: the line's own for most, and the
// text's length more for a text. 0 when the line is no message's head, with
// `error` saying why.
std::size_t ViewMessageSize(std::string_view header, std::string& error);
// One whole message, as ViewMessageSize measures it. False, with `error`
// saying why, for anything that is not exactly one of the forms above with
// lines and columns from 1 and a text within kMaxEditorTextBytes.
bool ParseViewMessage(std::string_view bytes, ViewMessage& message, std::string& error);

// "stagetool-view-PID": the socket of the view run by process `pid`.
std::string ViewSocketName(pid_t pid);
// The pid a view socket's name carries; 0 for any other name.
pid_t ViewSocketPid(std::string_view name);
// "stagetool-editor-PID": the back channel of the language server run by
// process `pid`, beside the views' sockets.
std::string EditorSocketName(pid_t pid);

// The user id of the process at the other end of a connected UNIX socket;
// -1 when the kernel cannot say.
long PeerUid(int socket);

// The answer to one message; empty sends none.
using ViewAnswerer = std::function<std::string(const ViewMessage&)>;

// Holds complaints to one line per kComplaintSpan, so that a flood of bad
// connections costs a line a second: the first at once, and the last of
// those that come within the span once it is over, with how many more
// there were.
class ComplaintLimit {
 public:
  using Clock = std::chrono::steady_clock;
  void Add(std::string line, Clock::time_point now, std::vector<std::string>& out);
  // The line held back, once its span is over.
  void Flush(Clock::time_point now, std::vector<std::string>& out);
  // When a line held back is due; none while nothing is held.
  std::optional<Clock::time_point> Due() const;

 private:
  Clock::time_point quietUntil_{};
  std::string last_;
  long held_ = 0;
};

class ViewListener {
 public:
  ViewListener() = default;
  ~ViewListener();  // closes every connection and removes the socket
  ViewListener(const ViewListener&) = delete;
  ViewListener& operator=(const ViewListener&) = delete;

  // Removes the sockets of views and editors that are gone from `dir` (a
  // private folder), then listens on `name` there (a view's
  // ViewSocketName(getpid()) unless told), mode 0600. The socket takes its
  // name only once it listens, replacing whatever a crashed run left there.
  // False, with `error` saying why in one line.
  bool Start(const std::string& dir, std::string& error, const std::string& name = {});
  // Readable while a peer waits to be accepted, a connection has sent
  // something, a connection's deadline has passed or a complaint held back
  // is due; never otherwise.
  int Descriptor() const { return poller_; }
  const std::string& Path() const { return path_; }

  // Takes everything waiting without blocking: accepts, refuses peers of
  // another user, reads what has come, and calls `answer` with each whole,
  // well-formed message, sending back what it returns. A peer's request
  // that came with its connection is answered as it is accepted, so a flood
  // of silent connections delays none; past kMaxPendingConnections still
  // sending, a new one is dropped. Each refusal, drop, bad or overlong
  // message, or missed deadline is a complaint, held to ComplaintLimit's
  // pace on its way to `complaints`.
  void Take(const ViewAnswerer& answer, std::vector<std::string>& complaints);

 private:
  struct Connection {
    int fd = -1;
    std::string received;
    std::chrono::steady_clock::time_point deadline;
    std::size_t size = 0;  // of the whole message, once its first line has come
  };

  void Accept(const ViewAnswerer& answer, std::vector<std::string>& complaints);
  void Complain(std::string line, std::vector<std::string>& complaints);
  // True when the connection is done with (answered or refused).
  bool Read(Connection& connection, const ViewAnswerer& answer, std::vector<std::string>& complaints);
  // True when what has come is a whole message or can never become one.
  bool Weigh(Connection& connection, const ViewAnswerer& answer, std::vector<std::string>& complaints);
  static void Close(Connection& connection);
  void ArmDeadline();

  int listener_ = -1;
  int poller_ = -1;  // epoll over the listener, the connections and the deadline timer
  int timer_ = -1;
  std::string path_;
  ino_t inode_ = 0;  // of the socket file, so that only our own is removed
  std::vector<Connection> connections_;
  ComplaintLimit limit_;
};

// Removes the view and editor sockets in `dir` that no process listens on
// any more.
void RemoveStaleViewSockets(const std::string& dir);

// Sends `message` to the socket `name` in `dir` (a socket of this user,
// listened on by a process of this user) and waits for no answer. False
// when nobody listens there any more, or the message could not be sent
// whole at once.
bool SendToSocket(const std::string& dir, const std::string& name, const std::string& message);

// Watches one process at a time for its end, on a descriptor that stays
// the same whichever process is watched: readable only once the process
// watched has ended.
class ProcessEndWatch {
 public:
  ProcessEndWatch();
  ~ProcessEndWatch();
  ProcessEndWatch(const ProcessEndWatch&) = delete;
  ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

  // Watches `pid` instead of the process watched until now; 0 watches none.
  // False when `pid` has ended already (or cannot be watched).
  bool Watch(pid_t pid);
  pid_t Watched() const { return pid_; }
  int Descriptor() const { return poller_; }
  // True once, when the process watched has ended; it is then watched no more.
  bool TakeEnd();

 private:
  void Forget();
  int poller_ = -1;
  int process_ = -1;
  pid_t pid_ = 0;
};

struct ViewAnswer {
  pid_t pid = 0;
  std::string line;  // without its LF; empty when the view was busy
};

// Sends `message` to every view listening in `dir` (sockets of this user
// only, and only views run by this user), and gathers the one-line answers
// that come within `timeout`. Stale sockets are passed over. A view whose
// backlog stays full for kBusyRetry, that drops the connection, or that
// does not answer in time is busy: its answer's line is empty.
inline constexpr std::chrono::milliseconds kBusyRetry{1000};
std::vector<ViewAnswer> AskEveryView(const std::string& dir, const std::string& message,
                                     std::chrono::milliseconds timeout);

// Waits until the view run by `pid` listens in `dir`, or the process
// behind `exitFd` (a pidfd) ends, or `timeout` passes. The watch on `dir`
// must be made before the view can start: `Watch` first, then start it.
class ViewStartWatch {
 public:
  ViewStartWatch() = default;
  ~ViewStartWatch();
  ViewStartWatch(const ViewStartWatch&) = delete;
  ViewStartWatch& operator=(const ViewStartWatch&) = delete;

  bool Watch(const std::string& dir, std::string& error);
  enum class Outcome { Listening, Ended, TimedOut };
  Outcome WaitFor(pid_t pid, int exitFd, std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  std::string dir_;
};

}  // namespace sv
