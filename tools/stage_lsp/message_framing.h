// The protocol's base layer: each message is a header of "Name: value"
// lines ended by an empty line, then Content-Length bytes of JSON. Input is
// cut into message bodies here, within bounds, whatever arrives.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sv {

// The largest body taken: a stage buffer is a few KiB, and any editor's
// buffer of a text file fits many times over.
inline constexpr std::size_t kMaxBodyBytes = 64u << 20;
// A header longer than this is no header of the protocol.
inline constexpr std::size_t kMaxHeaderBytes = 4096;

class MessageReader {
 public:
  // Takes bytes as they come.
  void Feed(std::string_view bytes) { pending_.append(bytes); }
  // The next whole body, if it has come. Once the input breaks the framing
  // (no or a bad Content-Length, one past kMaxBodyBytes, a header past
  // kMaxHeaderBytes), nothing more: Failed() says why.
  std::optional<std::string> Next();
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  // Bytes held for a message not yet whole.
  std::size_t Pending() const { return pending_.size(); }

 private:
  bool ReadHeader(std::string_view header);

  std::string pending_;
  std::optional<std::size_t> bodyBytes_;  // once the header is read
  std::string error_;
};

// A body with its header, ready to send.
std::string FrameMessage(std::string_view body);

}  // namespace sv
