// The window is the viewer's own (RunViewer over the SDL kit), started in the
// map view and reading another file. Watching, each version of the file is
// read once: the window loads those bytes and check reports on the same.
#include "tools/stagetool/stage_view.h"

#include <ctime>
#include <ostream>
#include <string_view>
#include <utility>

#include "app/viewer.h"
#include "platform/save_watch.h"
#include "platform/sdl/sdl_kit.h"
#include "stage/stage_file.h"
#include "tools/stagetool/stage_check.h"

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

  SaveWatch watch;
  if (options.watch) {
    viewer.loadMap = [&](Kit&, MapState& map) { LoadAndCheck(map, path, errors); };
    std::string error;
    if (watch.Start(path, error)) {
      kit.WakeOnReadable(watch.Descriptor());
    } else {
      errors << kProgram << ": " << error << '\n';
    }
    viewer.beforeEachFrame = [&](Kit& k, ViewerState& s) {
      if (watch.TakeSaves()) viewer.loadMap(k, s.map);
    };
  }
  return RunViewer(kit, state, errors, viewer);
}

}  // namespace sv
