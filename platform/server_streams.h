// The standard input and output of a server that speaks a protocol over
// them. They are taken from descriptors 0 and 1 at the start, so that
// nothing else the process prints or starts (a child inherits 0 and 1)
// reads from or writes into the protocol's stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sv {

class ServerStreams {
 public:
  ServerStreams() = default;
  ~ServerStreams();
  ServerStreams(const ServerStreams&) = delete;
  ServerStreams& operator=(const ServerStreams&) = delete;

  // Takes the standard streams: from then on descriptor 0 reads nothing and
  // 1 writes where standard error goes. A write to a reader that is gone
  // fails instead of ending the process. False, with `error` saying why.
  bool Take(std::string& error);

  struct Ready {
    bool input = false;  // input has come, or has ended
    bool other = false;
  };
  // Which of the input and the descriptor `other` (-1 for none) can be read:
  // waits for one when `wait`, else only looks.
  Ready Poll(int other, bool wait) const;

  // Up to `size` bytes of input: how many, 0 at its end, -1 on an error.
  long Read(char* buffer, std::size_t size) const;
  // All of `bytes`; false once the reader is gone.
  bool Write(std::string_view bytes) const;

 private:
  int input_ = -1;
  int output_ = -1;
};

}  // namespace sv
