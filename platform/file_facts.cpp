// The reads that are the same on both systems once ReadSome is given.
#include "platform/file_facts.h"

namespace sv {

bool ReadUpTo(int fd, std::size_t limit, std::string& bytes) {
  bytes.resize(limit);
  std::size_t got = 0;
  while (got < limit) {
    const long long n = ReadSome(fd, bytes.data() + got, limit - got);
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return true;
}

}  // namespace sv
