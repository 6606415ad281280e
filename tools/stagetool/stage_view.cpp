// The window is the viewer's own (RunViewer over the SDL kit), started in the
// map view and reading another file. Watching, each version of the file is
// read once, and only whole: the window loads those bytes and check reports
// on the same.
#include "tools/stagetool/stage_view.h"

#include <ctime>
#include <ostream>
#include <string_view>
#include <utility>

#include "app/viewer.h"
#include "platform/save_watch.h"
#include "platform/sdl/sdl_kit.h"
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
void LoadOrSayWhyNot(MapState& map, const std::string& path, std::ostream& errors) {
  std::string error;
  if (!LoadStageMap(path, map, error)) errors << kProgram << ": " << error << '\n';
}

// The window loads `bytes` and check reports on the same, under a line with
// the time.
void LoadAndReport(MapState& map, const std::string& path, StageBytes bytes, std::ostream& errors) {
  LoadMapBytes(bytes.bytes, map);
  // The summary heads the findings, so a clean file takes one line.
  const StageReport report = CheckStage(path, MakeStageFile(std::move(bytes)));
  errors << TimeOfDay() << ' ';
  PrintSummary(report, errors);
  PrintWarnings(report, errors);
  errors.flush();
}

// A file that cannot be read loads as a missing one does, and says why.
void LoadUnreadable(MapState& map, const std::string& error, std::ostream& errors) {
  LoadMapBytes(std::string_view(), map);
  errors << TimeOfDay() << ' ' << kProgram << ": " << error << '\n';
  errors.flush();
}

// One read of the file, at the start and on Z.
void LoadAndCheck(MapState& map, const std::string& path, std::ostream& errors) {
  StageBytes bytes;
  std::string error;
  if (ReadStageBytes(path, bytes, error)) {
    LoadAndReport(map, path, std::move(bytes), errors);
  } else {
    LoadUnreadable(map, error, errors);
  }
}

// One read after a save. A version still being written is left for the
// end of its save, which brings another read; a file gone since keeps the
// stage shown, as a deletion does.
void LoadSave(MapState& map, const std::string& path, std::ostream& errors) {
  StageBytes bytes;
  std::string error;
  switch (ReadSavedStageBytes(path, bytes, error)) {
    case SavedRead::Read:
      LoadAndReport(map, path, std::move(bytes), errors);
      break;
    case SavedRead::Unsettled:
      errors << TimeOfDay() << ' ' << kProgram << ": " << path << " is still being written; it loads when closed\n";
      errors.flush();
      break;
    case SavedRead::Gone:
      break;
    case SavedRead::Failed:
      LoadUnreadable(map, error, errors);
      break;
  }
}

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
  viewer.loadMap = [&](Kit&, MapState& map) { LoadOrSayWhyNot(map, path, errors); };

  SaveWatch watch;
  if (options.watch) {
    viewer.loadMap = [&](Kit&, MapState& map) { LoadAndCheck(map, path, errors); };
    std::string error;
    if (watch.Start(path, error)) {
      kit.WakeOnReadable(watch.Descriptor());
    } else {
      errors << kProgram << ": " << error << '\n';
    }
    viewer.beforeEachFrame = [&](Kit&, ViewerState& s) {
      if (watch.TakeSaves()) LoadSave(s.map, path, errors);
      const std::string loss = watch.TakeLoss();
      if (!loss.empty()) errors << TimeOfDay() << ' ' << kProgram << ": " << loss << std::endl;
    };
  }
  return RunViewer(kit, state, errors, viewer);
}

}  // namespace sv
