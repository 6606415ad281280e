// The bytes an editor's buffer will be saved as. An editor hands over its
// buffer as UTF-8 text, which is not always what it writes: Neovim sends
// LF for a buffer it saves with CR LF, a Shift-JIS file arrives decoded,
// and a byte-order mark is taken off on reading and put back on writing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

enum class SavedEncoding { Utf8, ShiftJis, Latin1 };

struct SavedForm {
  SavedEncoding encoding = SavedEncoding::Utf8;
  // A lone LF of the text is written as CR LF (the file's own line ends).
  bool crlf = false;
  // A byte-order mark goes before the text, which does not hold one.
  bool byteOrderMark = false;
  bool operator==(const SavedForm&) const = default;
};

// The form of a file on disk, whose first bytes are `disk` and whole size
// `diskSize`, that an editor opened as `text`: the encoding under which the
// text gives back those bytes (else the first the bytes can be read in:
// UTF-8, Shift-JIS, Latin-1), CR LF when every line end on disk is one, and
// the byte-order mark when the file has one.
SavedForm FormOnDisk(std::string_view disk, long long diskSize, std::string_view text);

// The saved bytes, and for each of them the buffer's character it comes from.
struct SavedText {
  std::string bytes;
  // Byte offset in the text of the character each saved byte comes from,
  // and one more entry, the text's size, for the end.
  std::vector<std::uint32_t> textOffset;
  // The first saved byte of the text's character at each text offset (its
  // later bytes map to the same), and one more entry for the end.
  std::vector<std::uint32_t> savedOffset;
};

SavedText SaveText(std::string_view text, const SavedForm& form);

}  // namespace sv
