// The view's socket messages over arbitrary bytes: the parse of a request
// line, and a real listener taking the bytes from a real connection. A
// request parsed is formatted back into the same request; the listener
// answers exactly the connections whose first line, within the length
// limit, parses, and says one line about every other that sent anything.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/view_socket.h"

namespace sv::fuzz {
namespace {

void CheckParse(std::string_view line) {
  GotoRequest request;
  std::string error;
  if (!ParseGotoRequest(line, request, error)) {
    Require(!error.empty(), "a request refused without a reason");
    return;
  }
  Require(request.line >= 1 && request.column >= 1, "a request parsed with a line or column below 1");
  const std::string formatted = FormatGotoRequest(request);
  Require(formatted.size() <= kMaxMessageBytes, "a request formats past the message limit");
  GotoRequest again;
  Require(
      ParseGotoRequest(std::string_view(formatted).substr(0, formatted.size() - 1), again, error) && again == request,
      "a formatted request parses differently");
}

int SendAndClose(const std::string& path, std::string_view bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  Require(fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0,
          "cannot connect to the view listener");
  Require(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()),
          "cannot send the message");
  ::shutdown(fd, SHUT_WR);
  return fd;
}

void CheckListener(std::string_view bytes) {
  // A listener of its own for each message: complaints are held to one a
  // second, and a fresh listener's first one comes out at once.
  ViewListener listener;
  std::string startError;
  Require(listener.Start(ScratchFolder(), startError), "the view listener did not start");
  const int client = SendAndClose(listener.Path(), bytes);
  std::vector<GotoRequest> answered;
  std::vector<std::string> complaints;
  listener.Take(
      [&answered](const GotoRequest& request) {
        answered.push_back(request);
        return std::string("ok\n");
      },
      complaints);
  ::close(client);

  const std::size_t lineEnd = bytes.find('\n');
  GotoRequest expected;
  std::string error;
  const bool whole = lineEnd != std::string_view::npos && lineEnd < kMaxMessageBytes;
  if (whole && ParseGotoRequest(bytes.substr(0, lineEnd), expected, error)) {
    Require(answered.size() == 1 && answered[0] == expected && complaints.empty(),
            "a well-formed request was not answered once, as parsed");
    return;
  }
  Require(answered.empty(), "a message that is no request was answered");
  Require(complaints.size() == (bytes.empty() ? 0u : 1u), "not one complaint for a message that is no request");
}

}  // namespace
}  // namespace sv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sv::fuzz::CheckParse(bytes.substr(0, bytes.find('\n')));
  sv::fuzz::CheckListener(bytes);
  return 0;
}
