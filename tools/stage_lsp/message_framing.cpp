// Header names are matched without regard to case, as HTTP's are; the only
// header besides Content-Length, Content-Type, is read past.
#include "tools/stage_lsp/message_framing.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace sv {

namespace {

// Input gathers in pending_ until Next() can cut a message from its front. Next() first takes off
// the header and keeps the body's length in bodyBytes_, then hands out the body once that many
// bytes have come. One feed may hold several messages, so a caller repeats Next() until it returns
// nothing. The first broken header sets error_, which ends reading for good.
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool MessageReader::ReadHeader(std::string_view header) {
  std::optional<std::size_t> length;
  while (!header.empty()) {
    const std::size_t end = header.find("\r\n");
    const std::string_view line = header.substr(0, end);
    // The caller cuts the closing blank line off, so the last header line has no CR LF and takes
    // all that remains.
    header.remove_prefix(end == std::string_view::npos ? header.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      error_ = "a header line without a colon";
      return false;
    }
    if (!SameWord(Trimmed(line.substr(0, colon)), "Content-Length")) continue;
    const std::string_view value = Trimmed(line.substr(colon + 1));
    std::size_t n = 0;
    const auto [stop, failure] = std::from_chars(value.data(), value.data() + value.size(), n);
    // from_chars stops at the first character that is no digit, so "12a" parses as 12 and only the
    // check of `stop` refuses it. A minus sign or a number too large for size_t comes back as a
    // failure.
    if (value.empty() || failure != std::errc() || stop != value.data() + value.size()) {
      error_ = "Content-Length is not a number: '" + std::string(value.substr(0, 40)) + "'";
      return false;
    }
    // When Content-Length is repeated, the last one counts.
    length = n;
  }
  if (!length) {
    error_ = "a message without Content-Length";
    return false;
  }
  if (*length > kMaxBodyBytes) {
    error_ = "Content-Length " + std::to_string(*length) + " is more than the " + std::to_string(kMaxBodyBytes) +
             " bytes taken";
    return false;
  }
  bodyBytes_ = *length;
  return true;
}

std::optional<std::string> MessageReader::Next() {
  if (Failed()) return std::nullopt;
  if (!bodyBytes_) {
    const std::size_t end = pending_.find(kHeaderEnd);
    if (end == std::string::npos) {
      if (pending_.size() > kMaxHeaderBytes)
        error_ = "a header of more than " + std::to_string(kMaxHeaderBytes) + " bytes";
      return std::nullopt;
    }
    // A long header can arrive whole in one feed, where the check above never sees it.
    if (end > kMaxHeaderBytes) {
      error_ = "a header of more than " + std::to_string(kMaxHeaderBytes) + " bytes";
      return std::nullopt;
    }
    if (!ReadHeader(std::string_view(pending_).substr(0, end))) return std::nullopt;
    pending_.erase(0, end + kHeaderEnd.size());
  }
  // The header is already gone from pending_, and bodyBytes_ carries its length over to later
  // calls. A length of 0 passes at once and gives an empty body, which is not the same as nullopt.
  if (pending_.size() < *bodyBytes_) return std::nullopt;
  std::string body = pending_.substr(0, *bodyBytes_);
  pending_.erase(0, *bodyBytes_);
  bodyBytes_.reset();
  return body;
}

// The length counts bytes, not characters, as ReadHeader expects.
std::string FrameMessage(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

}  // namespace sv
