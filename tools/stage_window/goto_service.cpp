// A view answers a goto for its own file (the same device and inode as its
// path names now) with "ok", or "ok: NOTE" when the place is no cell's own,
// and any other goto with "other".
#include "tools/stage_window/goto_service.h"

#include <sys/stat.h>

#include <ostream>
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
      [&](const GotoRequest& request) {
        std::string answer = Answer(request, map);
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

std::string GotoService::Answer(const GotoRequest& request, MapState& map) {
  struct stat info {};
  if (::stat(NativePath(path_).c_str(), &info) != 0 || info.st_dev != request.device || info.st_ino != request.inode) {
    return "other\n";
  }
  const std::string note = GoToPosition(shown_, {request.line, request.column}, map, mark_);
  return note.empty() ? "ok\n" : "ok: " + note + "\n";
}

}  // namespace sv
