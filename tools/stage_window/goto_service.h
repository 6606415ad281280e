// A view's side of `stagetool view --goto`: its socket, the answer to each
// goto, and the mark on the cell it lands on. The same socket brings an
// editor's unsaved text of the file, and the word to show the file again.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

#include "platform/view_socket.h"
#include "stage/stage_file.h"
#include "tools/stage_window/stage_goto.h"

namespace sv {

// Adds `descriptor` to the kit's wait; `takeNews`, called there when it is
// readable, takes what waits and says whether a frame has anything to show.
using WakeOn = std::function<void(int descriptor, std::function<bool()> takeNews)>;

// Called with an editor's text of the window's own file to show instead of
// the file, or with none to show the file again.
using EditorTextTaker = std::function<void(const EditorText* text)>;

class GotoService {
 public:
  // Gotos about the file at `path`, of which `shown` holds what the window
  // shows; complaints and notes go to `errors`.
  GotoService(const std::string& path, const StageFile& shown, std::ostream& errors, EditorTextTaker takeText)
      : path_(path), shown_(shown), errors_(errors), takeText_(std::move(takeText)) {}

  // At the start of each frame. The first, once the window is up, goes to
  // `first` and opens the socket, whose descriptor goes to `wakeOn`: a
  // command that started this view takes the socket's coming as the sign
  // that it is up. Then takes the gotos waiting.
  void BeforeFrame(MapState& map, const std::optional<FilePosition>& first, const WakeOn& wakeOn);
  // Over each frame: the mark, which keeps frames coming, focused or not,
  // until a frame without it.
  bool DrawMark(Kit& kit, const MapState& map);

 private:
  void Start(MapState& map, const std::optional<FilePosition>& first, const WakeOn& wakeOn);
  // Serves everything waiting on the socket; true when a goto moved the
  // view or a text changed what it shows.
  bool TakeGotos(MapState& map);
  std::string Answer(const ViewMessage& message, MapState& map);
  // Whether the file at path_ is now the one with this device and inode.
  bool IsOwnFile(std::uint64_t device, std::uint64_t inode) const;

  const std::string& path_;
  const StageFile& shown_;
  std::ostream& errors_;
  EditorTextTaker takeText_;
  bool started_ = false;
  ViewListener listener_;
  CellMark mark_;
};

}  // namespace sv
