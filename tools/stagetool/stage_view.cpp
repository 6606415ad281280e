// The window is the viewer's own (RunViewer over the SDL kit), started in the
// map view and reading another file. Watching, each version of the file is
// read once: the window loads those bytes and check reports on the same.
// Gotos come through the view's socket and are taken at the start of a frame.
#include "tools/stagetool/stage_view.h"

#include <sys/stat.h>

#include <ctime>
#include <ostream>
#include <string_view>
#include <utility>

#include "app/viewer.h"
#include "platform/instance_lock.h"
#include "platform/save_watch.h"
#include "platform/sdl/sdl_kit.h"
#include "platform/view_socket.h"
#include "tools/stagetool/stage_check.h"
#include "tools/stagetool/stage_file.h"

namespace sv {

namespace {

constexpr const char* kProgram = "stagetool";

// The local time of day, 09:41:07.
std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[16] = "";
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Loads the map as the viewer does, and says so when the file cannot be read.
void LoadOrSayWhyNot(Kit& kit, MapState& map, const std::string& path, std::ostream& errors) {
  if (!LoadMapFile(kit, map, path)) errors << kProgram << ": " << kit.LastError() << '\n';
}

// One read of the file: the window loads its bytes and check reports on
// the same bytes, under a line with the time. A file that cannot be read
// loads as a missing one does.
void LoadAndCheck(MapState& map, const std::string& path, std::ostream& errors) {
  StageBytes bytes;
  std::string error;
  const bool read = ReadStageBytes(path, bytes, error);
  LoadMapBytes(read ? std::string_view(bytes.bytes) : std::string_view(), map);
  errors << TimeOfDay() << ' ';
  if (!read) {
    errors << kProgram << ": " << error << '\n';
  } else {
    // The summary heads the findings, so a clean file takes one line.
    const StageReport report = CheckStage(path, MakeStageFile(std::move(bytes)));
    PrintSummary(report, errors);
    PrintWarnings(report, errors);
  }
  errors.flush();
}

// Takes gotos for the file at `path`: from the command line once, then from
// the view's socket, and marks the cell each one lands on.
class GotoService {
 public:
  GotoService(const std::string& path, std::ostream& errors) : path_(path), errors_(errors) {}

  // On the first frame, once the window is up: a command that started this
  // view takes the socket's coming as the sign that it is.
  void BeforeFrame(SdlKit& kit, MapState& map, const std::optional<FilePosition>& first) {
    if (!started_) Start(kit, map, first);
    std::vector<std::string> complaints;
    listener_.Take([&](const GotoRequest& request) { return Answer(request, map); }, complaints);
    for (const std::string& complaint : complaints) errors_ << kProgram << ": goto: " << complaint << '\n';
  }

  // The mark keeps frames coming, focused or not, until it has gone.
  bool DrawMark(SdlKit& kit, const MapState& map) {
    const bool drawing = mark_.Draw(kit, map);
    kit.KeepDrawingWhileInactive(drawing);
    return drawing;
  }

 private:
  void Start(SdlKit& kit, MapState& map, const std::optional<FilePosition>& first) {
    started_ = true;
    if (first) {
      std::string note;
      std::string error;
      if (!GoToPosition(path_, *first, map, mark_, note, error)) {
        errors_ << kProgram << ": " << error << '\n';
      } else if (!note.empty()) {
        errors_ << kProgram << ": " << path_ << ':' << first->line << ':' << first->column << ": " << note << '\n';
      }
    }
    std::string error;
    const std::string dir = UserLockDirectory(error);
    if (dir.empty() || !listener_.Start(dir, error)) {
      errors_ << kProgram << ": gotos cannot reach this window: " << error << '\n';
      return;
    }
    kit.WakeOnReadable(listener_.Descriptor());
  }

  // "other" for a file that is not this view's; "ok", or "ok: NOTE" when
  // the position is no cell's own; "error: WHY" when the file cannot be read.
  std::string Answer(const GotoRequest& request, MapState& map) {
    struct stat info {};
    if (::stat(NativePath(path_).c_str(), &info) != 0 || info.st_dev != request.device ||
        info.st_ino != request.inode) {
      return "other\n";
    }
    std::string note;
    std::string error;
    if (!GoToPosition(path_, {request.line, request.column}, map, mark_, note, error)) return "error: " + error + "\n";
    return note.empty() ? "ok\n" : "ok: " + note + "\n";
  }

  const std::string& path_;
  std::ostream& errors_;
  bool started_ = false;
  ViewListener listener_;
  CellMark mark_;
};

}  // namespace

int RunStageView(const ViewOptions& options, std::ostream& errors) {
  SdlKit kit;
  kit.SetCaption(options.mapPath + " - stagetool view");
  // Any number of these may run, beside stageview too: each shows the file
  // it was given.
  kit.SetSingleInstance(false);

  ViewerState state;
  state.map.ScrollColumn = options.scrollColumn;
  ViewerOptions viewer;
  viewer.programName = kProgram;
  viewer.startInMapView = true;
  const std::string& path = options.mapPath;
  viewer.loadMap = [&](Kit& k, MapState& map) { LoadOrSayWhyNot(k, map, path, errors); };

  GotoService gotos(path, errors);
  viewer.drawOver = [&](Kit&, ViewerState& s) { return gotos.DrawMark(kit, s.map); };

  SaveWatch watch;
  if (options.watch) {
    viewer.loadMap = [&](Kit&, MapState& map) { LoadAndCheck(map, path, errors); };
    std::string error;
    if (watch.Start(path, error)) {
      kit.WakeOnReadable(watch.Descriptor());
    } else {
      errors << kProgram << ": " << error << '\n';
    }
  }
  viewer.beforeEachFrame = [&](Kit& k, ViewerState& s) {
    if (watch.TakeSaves()) viewer.loadMap(k, s.map);
    gotos.BeforeFrame(kit, s.map, options.goTo);
  };
  return RunViewer(kit, state, errors, viewer);
}

}  // namespace sv
