// The view's socket messages over arbitrary bytes: the parse of a whole
// message (a goto, an editor's text, a saved file, a click), and a real
// listener taking the bytes from a real connection. A message parsed is
// formatted back into the same message within the limits; the listener
// answers exactly the connections that begin with a whole message, as
// parsed, and says one line about every other that sent anything.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_support.h"
#include "platform/view_socket.h"

namespace sv::fuzz {
namespace {

void CheckGotoLine(std::string_view line) {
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

void CheckParse(std::string_view bytes) {
  ViewMessage message;
  std::string error;
  if (!ParseViewMessage(bytes, message, error)) {
    Require(!error.empty(), "a message refused without a reason");
    return;
  }
  if (const auto* text = std::get_if<EditorText>(&message)) {
    Require(text->bytes.size() <= kMaxEditorTextBytes, "a text parsed past its limit");
  }
  const std::string formatted = FormatViewMessage(message);
  const std::size_t lineEnd = formatted.find('\n');
  Require(lineEnd != std::string::npos && lineEnd < kMaxMessageBytes, "a message's first line formats past the limit");
  Require(ViewMessageSize(std::string_view(formatted).substr(0, lineEnd), error) == formatted.size(),
          "a formatted message measures another size");
  ViewMessage again;
  Require(ParseViewMessage(formatted, again, error) && again == message, "a formatted message parses differently");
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
  std::vector<ViewMessage> answered;
  std::vector<std::string> complaints;
  listener.Take(
      [&answered](const ViewMessage& message) {
        answered.push_back(message);
        return std::string("ok\n");
      },
      complaints);
  ::close(client);

  const std::size_t lineEnd = bytes.find('\n');
  std::string error;
  const std::size_t size = lineEnd != std::string_view::npos && lineEnd < kMaxMessageBytes
                               ? ViewMessageSize(bytes.substr(0, lineEnd), error)
                               : 0;
  ViewMessage expected;
  if (size != 0 && size <= bytes.size() && ParseViewMessage(bytes.substr(0, size), expected, error)) {
    Require(answered.size() == 1 && answered[0] == expected && complaints.empty(),
            "a well-formed message was not answered once, as parsed");
    return;
  }
  Require(answered.empty(), "a message that is none of the forms was answered");
  Require(complaints.size() == (bytes.empty() ? 0u : 1u), "not one complaint for a message that is none of the forms");
}

}  // namespace
}  // namespace sv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sv::fuzz::CheckGotoLine(bytes.substr(0, bytes.find('\n')));
  sv::fuzz::CheckParse(bytes);
  sv::fuzz::CheckListener(bytes);
  return 0;
}
