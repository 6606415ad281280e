// A view answers a goto for its own file (the same device and inode as its
// path names now) with "ok", or "ok: NOTE" when the place is no cell's own,
// and any other goto with "other"; an editor's text or the word to show the
// file again, "ok" for its own file and "other" for any other.
#include "tools/stage_window/goto_service.h"

#include <sys/stat.h>

#include <ostream>
#include <variant>
#include <vector>

#include "platform/lock_directory.h"
#include "stage/printed_name.h"

namespace sv {

namespace {

constexpr const char* kProgram = "stagetool";

}  // namespace

void GotoService::BeforeFrame(MapState& map, const std::optional<FilePosition>& first, const WakeOn& wakeOn) {
  if (!started_) Start(map, first, wakeOn);
  TakeGotos(map);
}

bool GotoService::TakeGotos(MapState& map) {
  bool moved = false;
  std::vector<std::string> complaints;
  listener_.Take(
      [&](const ViewMessage& message) {
        std::string answer = Answer(message, map);
        moved = moved || answer.starts_with("ok");
        return answer;
      },
      complaints);
  for (const std::string& complaint : complaints) errors_ << kProgram << ": goto: " << complaint << '\n';
  errors_.flush();
  return moved;
}

bool GotoService::DrawMark(Kit& kit, const MapState& map) {
  const bool drawing = mark_.Draw(kit, map);
  kit.KeepDrawingWhileInactive(drawing);
  return drawing;
}

void GotoService::Start(MapState& map, const std::optional<FilePosition>& first, const WakeOn& wakeOn) {
  started_ = true;
  if (first) {
    const std::string note = GoToPosition(shown_, *first, map, mark_);
    if (!note.empty())
      errors_ << kProgram << ": " << PrintedName(path_) << ':' << first->line << ':' << first->column << ": " << note
              << '\n';
  }
  std::string error;
  const std::string dir = UserLockDirectory(error);
  if (dir.empty() || !listener_.Start(dir, error)) {
    errors_ << kProgram << ": gotos cannot reach this window: " << error << '\n';
    return;
  }
  // Connections that bring no goto (a flood, bad messages) are served in
  // the kit's wait, and draw no frame.
  wakeOn(listener_.Descriptor(), [this, &map] { return TakeGotos(map); });
}

bool GotoService::IsOwnFile(std::uint64_t device, std::uint64_t inode) const {
  struct stat info {};
  return ::stat(NativePath(path_).c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

std::string GotoService::Answer(const ViewMessage& message, MapState& map) {
  if (const auto* request = std::get_if<GotoRequest>(&message)) {
    if (!IsOwnFile(request->device, request->inode)) return "other\n";
    const std::string note = GoToPosition(shown_, {request->line, request->column}, map, mark_);
    return note.empty() ? "ok\n" : "ok: " + note + "\n";
  }
  if (const auto* text = std::get_if<EditorText>(&message)) {
    if (!IsOwnFile(text->device, text->inode)) return "other\n";
    takeText_(text);
    return "ok\n";
  }
  if (const auto* saved = std::get_if<SavedFile>(&message)) {
    if (!IsOwnFile(saved->device, saved->inode)) return "other\n";
    takeText_(nullptr);
    return "ok\n";
  }
  return "other\n";  // a click belongs to an editor's socket, not a view's
}

}  // namespace sv
