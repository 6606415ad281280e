// Through the C library's iconv, which knows code page 932 as CP932.
#include "platform/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>

namespace sv {

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (Opened()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The whole of `in` converted, or false at the first byte that cannot be.
  bool Convert(std::string_view in, std::string& out) {
    out.clear();
    if (!Opened()) return false;
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    char buffer[256];
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t done = ::iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
      if (done == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  // iconv_open's failure is (iconv_t)-1.
  bool Opened() const { return reinterpret_cast<std::intptr_t>(cd_) != -1; }

  iconv_t cd_;
};

}  // namespace

bool DecodeShiftJis(std::string_view bytes, std::string& utf8) {
  Converter decoder("UTF-8", "CP932");
  return decoder.Convert(bytes, utf8);
}

bool EncodeShiftJisCharacter(std::string_view utf8Character, std::string& bytes) {
  thread_local Converter encoder("CP932", "UTF-8");
  return encoder.Convert(utf8Character, bytes);
}

}  // namespace sv
