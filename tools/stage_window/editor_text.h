// A language server's side of the stage windows: the views of a file show
// the editor's unsaved text instead of the file while the editor has one,
// and send their clicks back to the editor instead of starting one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/view_socket.h"

namespace sv {

// The part of an editor's text a view is sent: all of it when it fits in
// kMaxEditorTextBytes. A longer one is cut after the last line end that
// fits, and never before the end of the twelfth row the loader reads: a cut
// at a row end never falls inside a two-byte character, and the view still
// gets every byte it can show.
std::string_view EditorTextPrefix(std::string_view text);

// A click in a view, as the view maps its cell back to the file: the file
// as the editor named it to ShowEditorText, and the place there, from 1.
struct EditorClickAt {
  std::string path;
  int line = 1;
  int column = 1;
  bool operator==(const EditorClickAt&) const = default;
};

// The socket on which views send an editor the clicks on its text. It sits
// beside the views' sockets, takes messages from this user only, and is
// still while nothing comes.
class EditorBackChannel {
 public:
  // Listens on EditorSocketName(getpid()) in the user's runtime folder.
  // False, with `error` saying why in one line.
  bool Start(std::string& error);
  // Readable while something waits for Take; -1 before Start.
  int Descriptor() const { return started_ ? listener_.Descriptor() : -1; }
  // The process views name as this channel's; 0 before Start, which views
  // take as no channel at all.
  pid_t Pid() const;

  // The clicks that have come, in order, on files shown through
  // ShowEditorText. What the listener refuses goes to `complaints` at its
  // pace, and one line there counts any other message taken.
  std::vector<EditorClickAt> Take(std::vector<std::string>& complaints);

  // The name the editor gave the file with this device and inode: clicks
  // on it come back under that name.
  void Remember(const std::string& path, std::uint64_t device, std::uint64_t inode);

 private:
  bool started_ = false;
  ViewListener listener_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> paths_;
};

// Every view of the file at `path` that this user runs (the same file
// however named) shows EditorTextPrefix(`bytes`), the bytes the editor's
// buffer would be saved as, instead of the file, and sends its clicks to
// `editor`. The number of views that show it; -1, with `error` saying why in
// one line, when the file or the runtime folder cannot be had.
int ShowEditorText(const std::string& path, std::string_view bytes, EditorBackChannel& editor, std::string& error);

// Those views show the file again: the editor closed it, or its text is the
// file's. The number of views that do; -1 with `error` as above.
int ShowSavedFile(const std::string& path, std::string& error);

}  // namespace sv
