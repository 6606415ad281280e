// The view socket: what a message may be, a listener over a real socket
// with clients that misbehave (too long, endless, cut off, silent, another
// user), stale and planted files where sockets go, and asking every view.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/view_socket.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::ScratchDir;
using namespace std::chrono_literals;

// One line without its LF, and what parsing it must give. For a refused line `request` stays empty
// and is not compared.
struct ParseCase {
  const char* name;
  const char* line;
  bool valid;
  GotoRequest request;
};

const ParseCase kParseCases[] = {
    {"line_and_column", "goto 2049 131077 7:140", true, {2049, 131077, 7, 140}},
    {"first_place", "goto 0 1 1:1", true, {0, 1, 1, 1}},
    {"largest_device", "goto 18446744073709551615 2 3:4", true, {18446744073709551615u, 2, 3, 4}},
    {"empty", "", false, {}},
    {"other_verb", "show 1 2 3:4", false, {}},
    {"no_place", "goto 1 2", false, {}},
    {"no_column", "goto 1 2 3", false, {}},
    {"empty_column", "goto 1 2 3:", false, {}},
    {"line_zero", "goto 1 2 0:4", false, {}},
    {"column_zero", "goto 1 2 3:0", false, {}},
    {"negative_line", "goto 1 2 -3:4", false, {}},
    {"negative_device", "goto -1 2 3:4", false, {}},
    {"line_past_int", "goto 1 2 2147483648:4", false, {}},
    {"letters", "goto 1 2 x:4", false, {}},
    {"two_spaces", "goto  1 2 3:4", false, {}},
    {"trailing_word", "goto 1 2 3:4 now", false, {}},
    {"carriage_return", "goto 1 2 3:4\r", false, {}},
};

class ParseGotoRequestTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseGotoRequestTest, TakesExactlyTheOneForm) {
  const ParseCase& c = GetParam();
  // The nines match no case in the table, so a parser that wrote part of its result before failing
  // would be caught by the comparison below.
  GotoRequest request{9, 9, 9, 9};
  std::string error;
  EXPECT_EQ(ParseGotoRequest(c.line, request, error), c.valid);
  if (c.valid) {
    EXPECT_EQ(request, c.request);
    // Parsing and formatting must be inverses, except that the parser gets the line without its
    // end and the formatter adds the LF.
    EXPECT_EQ(FormatGotoRequest(request), std::string(c.line) + "\n") << "the sender writes what is taken";
  } else {
    EXPECT_EQ(request, (GotoRequest{9, 9, 9, 9})) << "a bad message changes nothing";
    EXPECT_FALSE(error.empty());
  }
}

// The last argument turns the case's name into the test's name, so names must be unique within a
// table and hold nothing but letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Messages, ParseGotoRequestTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike ParseCase, `bytes` is the whole message with its LF and, for a text, the body after it.
// It is a std::string because a body may hold NUL, where a C string would end.
struct MessageCase {
  const char* name;
  std::string bytes;
  std::optional<ViewMessage> message;  // none: refused
};

class ParseViewMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ParseViewMessageTest, TakesExactlyOneWholeMessage) {
  const MessageCase& c = GetParam();
  // Starts as a SavedFile that no case expects, so both a refused message that leaks through and
  // an accepted one that is not stored show up as a wrong value.
  ViewMessage message = SavedFile{9, 9};
  std::string error;
  EXPECT_EQ(ParseViewMessage(c.bytes, message, error), c.message.has_value()) << error;
  if (c.message) {
    EXPECT_EQ(message, *c.message);
    EXPECT_EQ(FormatViewMessage(message), c.bytes) << "the sender writes what is taken";
  } else {
    EXPECT_EQ(message, ViewMessage(SavedFile{9, 9})) << "a bad message changes nothing";
    EXPECT_FALSE(error.empty());
  }
}

// Every byte value, CR, LF and NUL among them: a text is bytes, not lines.
std::string AllBytes() {
  std::string bytes;
  // The counter is an int because a char type of 8 bits could not reach 256 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// A text's head gives the length of its body, and the two must agree exactly: "12\r\n0012" is 2 +
// 2 + 4 = 8 bytes, so a head saying 9 or 7 is refused. In head_past_80_bytes the padded number
// still means 1 and one byte follows, so the head's own length, 11 + 70 + 1 + 1 = 83 bytes, is
// what is wrong with it.
const MessageCase kMessageCases[] = {
    {"goto", "goto 2049 131077 7:140\n", GotoRequest{2049, 131077, 7, 140}},
    {"text", "text 2049 131077 4242 8\n12\r\n0012", EditorText{2049, 131077, 4242, "12\r\n0012"}},
    {"text_of_every_byte", "text 1 2 3 256\n" + AllBytes(), EditorText{1, 2, 3, AllBytes()}},
    {"empty_text", "text 1 2 3 0\n", EditorText{1, 2, 3, ""}},
    {"text_without_an_editor", "text 1 2 0 2\n12", EditorText{1, 2, 0, "12"}},
    {"text_at_the_limit", "text 1 2 3 8192\n" + std::string(8192, '1'), EditorText{1, 2, 3, std::string(8192, '1')}},
    {"saved", "saved 2049 131077\n", SavedFile{2049, 131077}},
    {"click", "click 2049 131077 12:255\n", EditorClick{2049, 131077, 12, 255}},
    {"text_past_the_limit", "text 1 2 3 8193\n" + std::string(8193, '1'), {}},
    {"text_shorter_than_it_says", "text 1 2 3 9\n12\r\n0012", {}},
    {"text_longer_than_it_says", "text 1 2 3 7\n12\r\n0012", {}},
    {"goto_with_more_after_it", "goto 1 2 3:4\ngoto 1 2 3:4\n", {}},
    {"no_line_end", "saved 1 2", {}},
    {"head_past_80_bytes", "text 1 2 3 " + std::string(70, '0') + "1\n1", {}},
    {"saved_without_an_inode", "saved 1\n", {}},
    {"click_without_a_column", "click 1 2 3\n", {}},
    {"unknown_kind", "show 1 2\n", {}},
};

INSTANTIATE_TEST_SUITE_P(Messages, ParseViewMessageTest, ::testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// True when the descriptor is ready within the timeout, including for a hang-up or an error, which
// poll reports unasked. A timeout or a failed poll gives false. With 0ms it looks without waiting,
// which the tests use to ask whether the window would be woken right now.
bool Readable(int fd, std::chrono::milliseconds timeout) {
  pollfd waiting{fd, POLLIN, 0};
  return ::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1;
}

// A socket file at `path` with nobody listening on it: what a view that
// crashed leaves behind.
void LeaveStaleSocket(const std::string& path) {
  // bind makes the file and close leaves it in place. As listen is not called, a connection to it
  // is refused, which is what tells it from a live socket.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the field holds leaves the last zero of the cleared address as the
  // terminator. A path too long for sun_path would be cut, so the scratch folder's path has to be
  // short.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ::close(fd);
}

// A connected client socket, blocking.
int Connect(const std::string& path) {
  // The caller owns the descriptor and closes it. A failed connect gives -1, with the socket
  // already closed here.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Runs a real listener in a folder of its own. The test's thread plays the window: it waits on the
// listener's descriptor and calls Take when that is readable. Members are destroyed in reverse
// order, so the listener goes before the folder its socket lies in; keep `dir` declared first.
class ViewListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(listener.Start(dir.Path(), error)) << error;
  }

  // Takes whatever comes until the listener has been quiet for `quiet`.
  void TakeUntilQuiet(std::chrono::milliseconds quiet = 1000ms) {
    // The wait starts anew after each Take, so this returns once nothing has woken the descriptor
    // for a full `quiet`. The default of 1000 ms is longer than the 500 ms a client has for a
    // whole message, so that deadline passes, and its complaint arrives, before the loop gives up.
    while (Readable(listener.Descriptor(), quiet)) {
      listener.Take(
          [&](const ViewMessage& message) {
            Record(message);
            return std::string("ok\n");
          },
          complaints);
    }
  }

  // A goto lands in both lists, so a test can compare gotos alone or check that nothing of any
  // kind was taken.
  void Record(const ViewMessage& message) {
    messages.push_back(message);
    if (const auto* request = std::get_if<GotoRequest>(&message)) requests.push_back(*request);
  }

  ScratchDir dir;
  ViewListener listener;
  std::vector<ViewMessage> messages;  // every kind, in order
  std::vector<GotoRequest> requests;  // the gotos among them
  std::vector<std::string> complaints;
};

TEST_F(ViewListenerTest, ListensPrivatelyUnderItsPidAndIsStillWhileNothingComes) {
  EXPECT_EQ(listener.Path(), dir.Path() + "/" + ViewSocketName(::getpid()));
  struct stat info {};
  // lstat looks at the entry itself, so a symlink to a socket would not pass the check below.
  ASSERT_EQ(::lstat(listener.Path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Read and write for the owner and nothing for others: connecting to a Unix socket needs write
  // permission on its file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_FALSE(Readable(listener.Descriptor(), 100ms)) << "nothing came, yet it would wake the window";
}

TEST_F(ViewListenerTest, AnswersAWellFormedRequestAndFallsStillAgain) {
  const GotoRequest sent{5, 6, 7, 8};
  std::vector<ViewAnswer> answers;
  // AskEveryView waits for answers that come from this thread's Take, so it has to run on another
  // thread. `answers` belongs to that thread until the join.
  std::thread asker([&] { answers = AskEveryView(dir.Path(), FormatGotoRequest(sent), 5000ms); });
  while (requests.empty() && Readable(listener.Descriptor(), 5000ms)) {
    listener.Take(
        [&](const ViewMessage& message) {
          Record(message);
          return std::string("ok: noted\n");
        },
        complaints);
  }
  asker.join();
  EXPECT_EQ(requests, std::vector<GotoRequest>{sent});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].pid, ::getpid());
  // The answer was sent as "ok: noted\n"; the asker gets it without the LF.
  EXPECT_EQ(answers[0].line, "ok: noted");
  EXPECT_TRUE(complaints.empty());
  TakeUntilQuiet(200ms);
  // With the 200 ms of quiet before it, this watches for 900 ms, past the 500 ms read deadline, so
  // a timer left running for the answered connection would be seen.
  EXPECT_FALSE(Readable(listener.Descriptor(), 700ms)) << "the read deadline still wakes it after the answer";
}

// A client that breaks the rules in one way. `complaint` is a part of the expected line, not the
// whole of it.
struct BadClient {
  const char* name;
  std::string bytes;  // sent at once
  bool thenClose;     // else the client stays connected and silent
  bool endless;       // else sends `bytes` once
  const char* complaint;
};

class BadMessageTest : public ViewListenerTest, public ::testing::WithParamInterface<BadClient> {};

TEST_P(BadMessageTest, GetsOneComplaintAndChangesNothing) {
  const BadClient& c = GetParam();
  const int fd = Connect(listener.Path());
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop = false;
  // The body runs once even when not endless, so every client sends its bytes. An endless one goes
  // on until told to stop or until the listener closes the connection; MSG_NOSIGNAL makes that a
  // failed send instead of a SIGPIPE that would end the test program.
  std::thread writer([&] {
    do {
      if (::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL) < 0) return;
    } while (c.endless && !stop);
  });
  // A single send is finished before Take is first called, so its bytes must fit in the socket's
  // buffer; the largest case is 16 + 8193 bytes. The endless writer can't be joined here, as it
  // needs the listener to cut it off.
  if (!c.endless) writer.join();
  // Shutting down the sending side gives the listener an end of input after the bytes already
  // sent, while `fd` stays open until the end of the test.
  if (c.thenClose) ::shutdown(fd, SHUT_WR);
  TakeUntilQuiet();
  stop = true;
  if (c.endless) writer.join();
  ::close(fd);
  EXPECT_TRUE(messages.empty()) << "a bad message was acted on";
  // One complaint, not one per read: a client that floods or stalls must not fill the log.
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_NE(complaints[0].find(c.complaint), std::string::npos) << complaints[0];
  EXPECT_FALSE(Readable(listener.Descriptor(), 0ms)) << "the connection still wakes the window";
}

// Lengths count the LF: exactly_one_too_long is 11 + 69 + 1 = 81 bytes against a limit of 80.
// text_cut_short promises 100 bytes, sends 50 and closes, hence "50 bytes short";
// text_stopping_halfway sends the same but stays connected, so the deadline ends it instead. Most
// cases stay connected, which shows that the bytes alone are enough to have them refused.
const BadClient kBadClients[] = {
    {"other_verb", "show 1 2 3:4\n", true, false, "bad message"},
    {"line_zero", "goto 1 2 0:1\n", false, false, "bad message"},
    {"oversized", std::string(200, '7') + "\n", false, false, "longer than 80 bytes"},
    {"exactly_one_too_long", "goto 1 2 3:" + std::string(69, '4') + "\n", false, false, "longer than 80 bytes"},
    {"endless", std::string(4096, 'x'), false, true, "longer than 80 bytes"},
    {"cut_off", "goto 1 2 3:4", true, false, "without a line end"},
    {"silent", "goto 1 2", false, false, "no whole message within 500 ms"},
    {"connects_and_says_nothing", "", false, false, "no whole message within 500 ms"},
    {"text_longer_than_a_view_reads", "text 1 2 3 8193\n" + std::string(8193, '0'), false, false,
     "a text longer than 8192 bytes"},
    {"text_of_a_huge_length", "text 1 2 3 99999999999999999999999\n", false, false, "bad message"},
    {"text_cut_short", "text 1 2 3 100\n" + std::string(50, '0'), true, false, "50 bytes short"},
    {"text_stopping_halfway", "text 1 2 3 100\n" + std::string(50, '0'), false, false,
     "no whole message within 500 ms"},
    {"text_of_a_negative_editor", "text 1 2 -3 4\n0000", false, false, "bad message"},
    {"text_without_its_length", "text 1 2 3\n0000", false, false, "bad message"},
    {"saved_with_a_place", "saved 1 2 3:4\n", false, false, "bad message"},
    {"click_on_line_zero", "click 1 2 0:4\n", false, false, "bad message"},
};

INSTANTIATE_TEST_SUITE_P(Clients, BadMessageTest, ::testing::ValuesIn(kBadClients),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of connects_and_says_nothing, which stays connected and is complained about at
// the deadline. Here the close comes first, and silence followed by a close is normal.
TEST_F(ViewListenerTest, AConnectionClosedWithNothingSaidIsNoComplaint) {
  // What another view's look for stale sockets does.
  const int fd = Connect(listener.Path());
  ASSERT_GE(fd, 0);
  ::close(fd);
  TakeUntilQuiet(200ms);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(complaints.empty()) << complaints[0];
  EXPECT_FALSE(Readable(listener.Descriptor(), 0ms));
}

// A connection that says nothing, or -1 while the backlog is full.
int ConnectWithoutWaiting(const std::string& path) {
  // On a non-blocking socket connect fails at once when the backlog is full, where Connect would
  // hang with nobody calling Take. The descriptor it returns is non-blocking as well, so a send on
  // it can't hang either. Any other failure to connect gives -1 too.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

// Pairs a flood with the message that has to get through it.
struct FloodCase {
  const char* name;
  std::string floodBytes;  // what each connection of the flood sends, staying connected
  ViewMessage message;     // what the one good client sends after it
};

class FloodTest : public ViewListenerTest, public ::testing::WithParamInterface<FloodCase> {};

// 200 connections that say nothing or stop halfway through a text, then a
// whole message: one Take answers it and leaves nothing to wake the
// window, and the flood costs two lines.
TEST_P(FloodTest, NeitherDelaysAWholeMessageNorWakesTheWindow) {
  const FloodCase& c = GetParam();
  constexpr int kFlood = 200;
  const auto answer = [&](const ViewMessage& message) {
    Record(message);
    return std::string("ok\n");
  };
  std::vector<int> flood;
  // The backlog may hold fewer than 200 connections, so a failed connect lets the listener take
  // what is waiting and then tries again. The limit of 2000 tries ends the loop if Take makes no
  // room, and the size check below then fails the test.
  for (int tries = 0; flood.size() < kFlood && tries < 10 * kFlood; ++tries) {
    const int fd = ConnectWithoutWaiting(listener.Path());
    if (fd >= 0) {
      flood.push_back(fd);
      if (!c.floodBytes.empty()) ::send(fd, c.floodBytes.data(), c.floodBytes.size(), MSG_NOSIGNAL);
    } else {
      listener.Take(answer, complaints);
    }
  }
  ASSERT_EQ(flood.size(), static_cast<std::size_t>(kFlood)) << "the backlog stayed full";
  const int client = ConnectWithoutWaiting(listener.Path());
  ASSERT_GE(client, 0);
  const std::string bytes = FormatViewMessage(c.message);
  ASSERT_EQ(::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  // A single Take on purpose: looping here would hide a message that is reached only after several
  // wakes.
  listener.Take(answer, complaints);
  EXPECT_EQ(messages, std::vector<ViewMessage>{c.message}) << "the message waits behind the flood";
  EXPECT_FALSE(Readable(listener.Descriptor(), 0ms)) << "what is left wakes the window at once";
  EXPECT_EQ(complaints.size(), 1u) << "more than the first complaint at once";
  // Waits as long as a message's deadline and a complaint span together, so that connections still
  // open run out of time and the line held back for them comes due before the loop stops.
  TakeUntilQuiet(kMessageDeadline + kComplaintSpan);
  ASSERT_EQ(complaints.size(), 2u);
  // The second line stands for everything held since the first and says so with a count.
  EXPECT_NE(complaints[1].find("more like it held back"), std::string::npos) << complaints[1];
  EXPECT_FALSE(Readable(listener.Descriptor(), 0ms));
  // The flood stays connected up to here, so the listener has had to deal with silent clients and
  // not with closed ones.
  for (const int fd : flood) ::close(fd);
  ::close(client);
}

// Both floods meet a short and a text message. silent_then_text uses a body of the greatest length
// allowed, so one Take must also read a long message whole.
const FloodCase kFloods[] = {
    {"silent_then_goto", "", GotoRequest{1, 2, 3, 4}},
    {"silent_then_text", "", EditorText{1, 2, 3, std::string(kMaxEditorTextBytes, '0')}},
    {"half_texts_then_goto", "text 1 2 3 8192\n" + std::string(4000, '0'), GotoRequest{1, 2, 3, 4}},
    {"half_texts_then_text", "text 1 2 3 8192\n" + std::string(4000, '0'), EditorText{1, 2, 3, "0012\r\n"}},
};

INSTANTIATE_TEST_SUITE_P(Floods, FloodTest, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

// Complaints at set times, then one flush, and the lines that must have come out by then.
// `dueAtMs` is empty when nothing is left held.
struct LimitCase {
  const char* name;
  std::vector<int> complaintsAtMs;  // complaint i is "c<i+1>"
  int flushAtMs;
  std::vector<std::string> lines;
  std::optional<int> dueAtMs;  // after the flush
};

class ComplaintLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ComplaintLimitTest, GivesALineASecondAndCountsTheRest) {
  const LimitCase& c = GetParam();
  // Time is passed in, so offsets from one start stand in for waiting: the table covers three
  // seconds without a sleep and hits the edges to the millisecond.
  const auto start = ComplaintLimit::Clock::now();
  const auto at = [&](int ms) { return start + std::chrono::milliseconds(ms); };
  ComplaintLimit limit;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < c.complaintsAtMs.size(); ++i) {
    limit.Add("c" + std::to_string(i + 1), at(c.complaintsAtMs[i]), lines);
  }
  // Add can give out lines as well, both the new complaint and one held from before, so `lines`
  // gathers the output of both calls in order.
  limit.Flush(at(c.flushAtMs), lines);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(limit.Due(), c.dueAtMs ? std::optional(at(*c.dueAtMs)) : std::nullopt);
}

// Times from 0 in even steps: Burst(178, 5) ends at 177 * 5 = 885 ms, inside the first span of
// 1000 ms.
std::vector<int> Burst(int count, int everyMs) {
  std::vector<int> times;
  times.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) times.push_back(i * everyMs);
  return times;
}

// The first complaint is given at once and later ones are held until 1000 ms after the last line
// given, that moment included. In burst_counted c2 to c178 are held, 177 in all: c178 is shown and
// 176 counted. In held_one_given_before_the_next nothing runs at 1000, so c2 goes out when c3
// arrives at 1500; the span counts from then, and c3 is due at 2500.
const LimitCase kLimitCases[] = {
    {"alone", {0}, 0, {"c1"}, {}},
    {"second_held_to_the_span_end", {0, 300}, 999, {"c1"}, 1000},
    {"second_given_at_the_span_end", {0, 300}, 1000, {"c1", "c2"}, {}},
    {"burst_counted", Burst(178, 5), 1000, {"c1", "c178 (and 176 more like it held back)"}, {}},
    {"spaced_a_span_apart", {0, 1000, 2000}, 2000, {"c1", "c2", "c3"}, {}},
    {"held_one_given_before_the_next", {0, 500, 1500}, 1500, {"c1", "c2"}, 2500},
    {"a_long_flood_a_line_a_span",
     Burst(300, 10),
     3000,
     {"c1", "c100 (and 98 more like it held back)", "c200 (and 99 more like it held back)",
      "c300 (and 99 more like it held back)"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Spans, ComplaintLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewListenerTest, TheLongestMessageThatFitsIsTaken) {
  // 80 bytes with its LF: the largest a view reads.
  const std::string line = "goto 1 2 3:" + std::string(67, '0') + "4\n";
  // Made of 11 + 67 + 1 + 1 bytes. The zeros only pad the column, which still reads as 4, so the
  // message is valid as well as long. If the limit changes, this stops the test before it checks
  // the wrong length.
  ASSERT_EQ(line.size(), kMaxMessageBytes);
  const int fd = Connect(listener.Path());
  ASSERT_EQ(::send(fd, line.data(), line.size(), MSG_NOSIGNAL), static_cast<ssize_t>(line.size()));
  TakeUntilQuiet(200ms);
  ::close(fd);
  EXPECT_EQ(requests, (std::vector<GotoRequest>{{1, 2, 3, 4}}));
  EXPECT_TRUE(complaints.empty());
}

TEST_F(ViewListenerTest, TakesAWholeTextAtTheLimitAndNothingAfterIt) {
  // The 256 byte values and the LFs after them add up to exactly kMaxEditorTextBytes. A reader
  // that stopped at a LF or NUL inside the body would give back a shorter text.
  const EditorText text{5, 6, 7, AllBytes() + std::string(kMaxEditorTextBytes - 256, '\n')};
  // The goto behind the text is well formed, so it would be acted on if the connection were read
  // past the length the head gives. One connection carries one message.
  const std::string bytes = FormatEditorText(text) + "goto 1 2 3:4\n";
  std::vector<ViewAnswer> answers;
  std::thread asker([&] { answers = AskEveryView(dir.Path(), bytes, 5000ms); });
  while (messages.empty() && Readable(listener.Descriptor(), 5000ms)) {
    listener.Take(
        [&](const ViewMessage& message) {
          Record(message);
          return std::string("ok\n");
        },
        complaints);
  }
  asker.join();
  // Gives a wrongly accepted goto time to show up in `messages` before the comparison.
  TakeUntilQuiet(200ms);
  EXPECT_EQ(messages, std::vector<ViewMessage>{text});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].line, "ok");
  EXPECT_TRUE(complaints.empty()) << complaints[0];
}

TEST_F(ViewListenerTest, RefusesAPeerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run a client as another user (nobody)";
  // Open the way for the other user, so that only the peer check stands.
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(listener.Path().c_str(), 0666), 0);
  const std::string path = listener.Path();
  // One of several kinds, so that the check on the peer is shown to come before any of them is
  // acted on.
  const ViewMessage sent[] = {GotoRequest{1, 2, 3, 4}, EditorText{1, 2, 3, "0012\r\n"}, SavedFile{1, 2}};
  for (const ViewMessage& message : sent) {
    const std::string bytes = FormatViewMessage(message);
    // The client is gone by the time the view takes its connection: the
    // kernel keeps the credentials it connected with.
    const int status = testing::RunAsNobody([&] {
      // The result becomes the child's exit status: 0 when it connected and sent every byte, 1
      // otherwise. Without that check a client that failed to connect would look like one that was
      // refused.
      const int fd = Connect(path);
      return fd >= 0 && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()) ? 0
                                                                                                                   : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not connect";
    // Waiting longer than a complaint span puts each refusal in a span of its own. Closer
    // together, the later ones would be held and merged, and the count below would not match the
    // messages sent.
    TakeUntilQuiet(kComplaintSpan + 200ms);
  }
  EXPECT_TRUE(messages.empty()) << "another user's message was acted on";
  ASSERT_EQ(complaints.size(), std::size(sent));
  for (const std::string& complaint : complaints) {
    EXPECT_NE(complaint.find("refused a message from user 65534"), std::string::npos) << complaint;
  }
}

TEST(ViewSocketFilesTest, StaleSocketsGoLiveOnesAndOtherFilesStay) {
  ScratchDir dir;
  // The number only makes up a file name; no process with that pid is needed.
  const std::string stale = dir.Path() + "/" + ViewSocketName(999999);
  LeaveStaleSocket(stale);
  // A crashed earlier run with this very pid, and a symlink planted where
  // this run's socket goes, pointing at a file that must not be touched.
  const std::string own = dir.Path() + "/" + ViewSocketName(::getpid());
  dir.Write("precious.txt", "keep me");
  std::filesystem::create_symlink(dir.Path() + "/precious.txt", own);
  // Another process's live socket, and a file that only looks like a socket's name.
  const std::string live = dir.Path() + "/" + ViewSocketName(1);
  // Listened on by this test and not by a ViewListener, which is enough: a connection to it
  // succeeds, and that marks it as live.
  const int liveFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, live.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(liveFd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(liveFd, 1), 0);
  dir.Write(ViewSocketName(2), "not a socket");

  ViewListener listener;
  std::string error;
  ASSERT_TRUE(listener.Start(dir.Path(), error)) << error;
  // symlink_status examines the entry without following it. For `own` that matters most: it has to
  // be a socket itself, which shows that the link was replaced and not followed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stale))) << "the stale socket stays";
  EXPECT_TRUE(std::filesystem::is_socket(std::filesystem::symlink_status(own))) << "the planted symlink stands";
  std::ifstream precious(dir.Path() + "/precious.txt");
  // The link's target must keep its content, so Start may neither write through the link nor
  // remove what it points at.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(precious), {}), "keep me");
  EXPECT_TRUE(std::filesystem::is_socket(live)) << "a live socket was removed";
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() + "/" + ViewSocketName(2)));
  ::close(liveFd);
}

// A socket under a view's name that is listened on but never served, as a
// stopped or swamped view's: with its backlog full, or with room but no
// answer. Either is busy, not gone: asking does not pass it over.
TEST(ViewSocketFilesTest, AskingCallsAViewBusyWhenItsBacklogStaysFullOrItNeverAnswers) {
  ScratchDir dir;
  std::vector<int> held;
  // Makes a listening socket under the name of a view with that pid and keeps its descriptor in
  // `held`. The pids 1 and 2 used below serve as names only; nothing here accepts a connection.
  const auto listen = [&](pid_t pid, int backlog) {
    std::string path = dir.Path() + "/" + ViewSocketName(pid);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, backlog), 0);
    held.push_back(fd);
    return path;
  };
  const std::string full = listen(1, 0);
  listen(2, 4);
  // A backlog of 0 can still let a connection in, so this connects until one fails, and keeps the
  // connections open so that the queue stays full. The bound on `held`, which also counts the two
  // listening sockets, ends the loop if that does not happen.
  for (int fd = 0; held.size() < 100 && (fd = ConnectWithoutWaiting(full)) >= 0;) held.push_back(fd);
  ASSERT_LT(held.size(), 100u) << "the backlog never filled";
  // No second thread is needed, since no one is meant to answer: the 300 ms limit ends the call.
  std::vector<ViewAnswer> answers = AskEveryView(dir.Path(), FormatGotoRequest({1, 2, 3, 4}), 300ms);
  // Sorted because the order in which the sockets are asked is not part of what is tested.
  std::sort(answers.begin(), answers.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].pid, 1);
  // An empty line means that the view is there but gave no answer in time. A stale socket gets no
  // entry at all, as the next test shows, so the two can be told apart.
  EXPECT_EQ(answers[0].line, "") << "a full backlog";
  EXPECT_EQ(answers[1].pid, 2);
  EXPECT_EQ(answers[1].line, "") << "no answer";
  for (const int fd : held) ::close(fd);
}

TEST(ViewSocketFilesTest, AskingPassesOverStaleSocketsAndPlantedLinks) {
  ScratchDir dir;
  ViewListener listener;
  std::string error;
  ASSERT_TRUE(listener.Start(dir.Path(), error)) << error;
  LeaveStaleSocket(dir.Path() + "/" + ViewSocketName(999999));
  // A link under another view's name to this live view: asked through it,
  // the view would answer twice.
  std::filesystem::create_symlink(listener.Path(), dir.Path() + "/" + ViewSocketName(1));
  std::vector<ViewAnswer> answers;
  std::thread asker([&] { answers = AskEveryView(dir.Path(), FormatGotoRequest({1, 2, 3, 4}), 3000ms); });
  int taken = 0;
  std::vector<std::string> complaints;
  // Goes on after the first message, unlike the loops that stop there: a second request arriving
  // through the link would come within this second and raise `taken` to 2.
  while (Readable(listener.Descriptor(), 1000ms)) {
    listener.Take(
        [&](const ViewMessage&) {
          ++taken;
          return std::string("other\n");
        },
        complaints);
  }
  asker.join();
  EXPECT_EQ(taken, 1);
  // One answer for three names in the folder: the stale socket and the link add none, not even an
  // empty one.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].line, "other");
  EXPECT_TRUE(complaints.empty());
}

}  // namespace
}  // namespace sv
