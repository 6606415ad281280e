// Each character of the text is written on its own, so that every saved
// byte can be traced to the character it came from.
#include "tools/stage_lsp/saved_form.h"

#include <array>

#include "platform/text_encoding.h"
#include "tools/stage_lsp/buffer_text.h"

namespace sv {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool ValidUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int n = Utf8SequenceBytes(lead);
    if (n == 1 && lead >= 0x80) return false;
    if (i + static_cast<std::size_t>(n) > bytes.size()) return false;
    for (int k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

// Code point of one UTF-8 character.
std::uint32_t CodePoint(std::string_view character) {
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead;
  std::uint32_t point = lead & (0xFF >> (character.size() + 1));
  for (std::size_t i = 1; i < character.size(); ++i) point = (point << 6) | (character[i] & 0x3F);
  return point;
}

// One character of the text in `encoding`; '?' where it has none, as
// editors write such a character.
void Encode(std::string_view character, SavedEncoding encoding, std::string& out) {
  if (encoding == SavedEncoding::Utf8 || character.size() == 1) {
    out += character;
    return;
  }
  if (encoding == SavedEncoding::Latin1) {
    const std::uint32_t point = CodePoint(character);
    out += point <= 0xFF ? static_cast<char>(point) : '?';
    return;
  }
  std::string bytes;
  out += EncodeShiftJisCharacter(character, bytes) ? bytes : "?";
}

// Every line end on disk is CR LF (and there is one): the file's form is
// CR LF, whatever its buffer holds.
bool AllLineEndsCrLf(std::string_view disk) {
  bool any = false;
  for (std::size_t i = 0; i < disk.size(); ++i) {
    if (disk[i] != '\n') continue;
    if (i == 0 || disk[i - 1] != '\r') return false;
    any = true;
  }
  return any;
}

bool ReadableIn(std::string_view disk, SavedEncoding encoding) {
  std::string decoded;
  switch (encoding) {
    case SavedEncoding::Utf8:
      return ValidUtf8(disk);
    case SavedEncoding::ShiftJis:
      return DecodeShiftJis(disk, decoded);
    case SavedEncoding::Latin1:
      return true;
  }
  return false;
}

}  // namespace

SavedForm FormOnDisk(std::string_view disk, long long diskSize, std::string_view text) {
  SavedForm form;
  form.crlf = AllLineEndsCrLf(disk);
  form.byteOrderMark = disk.starts_with(kByteOrderMark) && !text.starts_with(kByteOrderMark);
  constexpr std::array kEncodings{SavedEncoding::Utf8, SavedEncoding::ShiftJis, SavedEncoding::Latin1};
  for (const SavedEncoding encoding : kEncodings) {
    form.encoding = encoding;
    const std::string saved = SaveText(text, form).bytes;
    if (static_cast<long long>(saved.size()) == diskSize && saved.starts_with(disk)) return form;
  }
  // The buffer differs from the file already: the file's bytes tell.
  for (const SavedEncoding encoding : kEncodings) {
    form.encoding = encoding;
    if (ReadableIn(disk, encoding)) break;
  }
  return form;
}

SavedText SaveText(std::string_view text, const SavedForm& form) {
  SavedText saved;
  saved.bytes.reserve(text.size() + text.size() / 16 + 4);
  saved.textOffset.reserve(text.size() + 4);
  saved.savedOffset.reserve(text.size() + 1);
  if (form.byteOrderMark) {
    saved.bytes = kByteOrderMark;
    saved.textOffset.assign(kByteOrderMark.size(), 0);
  }
  for (std::size_t i = 0; i < text.size();) {
    const auto n = std::min<std::size_t>(Utf8SequenceBytes(static_cast<unsigned char>(text[i])), text.size() - i);
    const std::string_view character = text.substr(i, n);
    const auto first = static_cast<std::uint32_t>(saved.bytes.size());
    if (form.crlf && character == "\n" && (i == 0 || text[i - 1] != '\r')) saved.bytes += '\r';
    Encode(character, form.encoding, saved.bytes);
    saved.textOffset.resize(saved.bytes.size(), static_cast<std::uint32_t>(i));
    saved.savedOffset.resize(i + n, first);
    i += n;
  }
  saved.textOffset.push_back(static_cast<std::uint32_t>(text.size()));
  saved.savedOffset.push_back(static_cast<std::uint32_t>(saved.bytes.size()));
  return saved;
}

}  // namespace sv
