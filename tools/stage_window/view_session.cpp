// The window is the viewer's own (RunViewer), started in the map view and
// reading another file. Each load reads the file's bytes once:
// the window shows them, the click maps its cell back to them, and watching,
// check reports on the same. An editor's unsaved text takes the place of
// those bytes while the editor holds it, and clicks then go to the editor.
#include "tools/stage_window/view_session.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

#include "app/viewer.h"
#include "map/map_view.h"
#include "platform/command_launcher.h"
#include "platform/lock_directory.h"
#include "platform/save_watch.h"
#include "platform/view_socket.h"
#include "stage/cell_map.h"
#include "stage/cell_text.h"
#include "stage/printed_name.h"
#include "stage/stage_file.h"
#include "tools/stage_window/editor_command.h"
#include "tools/stage_window/goto_service.h"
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

// "FILE - columns 0-31 of 255": map columns from 0, as the click and
// --column count them, and the map's width; "FILE (editor's unsaved text)
// - ..." while an editor's text stands in for the file. Plain ASCII: SDL
// sets a caption with other characters only in a UTF-8 locale.
std::string CaptionOf(const std::string& file, bool editorText, const MapState& map) {
  return file + (editorText ? " (editor's unsaved text)" : "") + " - columns " + std::to_string(map.ScrollColumn) +
         "-" + std::to_string(map.ScrollColumn + kViewColumns - 1) + " of " + std::to_string(map.MapWidth);
}

class StageViewSession {
 public:
  StageViewSession(const ViewOptions& options, std::ostream& out, std::ostream& errors)
      : options_(options), out_(out), errors_(errors) {
    std::string error;
    if (!options.editor.empty() && SplitCommandWords(options.editor, editorWords_, error)) launcher_.emplace();
  }

  // One read of the file, at the start and on Z. A file that cannot be read
  // loads as a missing one does.
  void Load(Kit& kit, MapState& map) {
    ShowFile(map);
    ShowCaption(kit, map);
  }

  // An editor's text of the file in place of the file, through the same
  // loader and, watching, the same check; none: the file again, read anew.
  // Called where the socket is served, between frames.
  void TakeEditorText(MapState& map, const EditorText* text) {
    if (text == nullptr) {
      if (editorText_) ShowFile(map);
      return;
    }
    const bool sameEditor = editorText_ && editor_.editor == text->editor;
    editor_ = {text->device, text->inode, text->editor, {}};
    editorText_ = true;
    if (!sameEditor && !editorEnd_.Watch(text->editor)) editor_.editor = 0;
    Show(map, {text->bytes, static_cast<long long>(text->bytes.size())}, std::nullopt);
  }

  // Readable once the editor whose text is shown has ended.
  int EditorEndDescriptor() const { return editorEnd_.Descriptor(); }
  // The file again once that editor has ended; true when it had.
  bool TakeEditorEnd(MapState& map) {
    if (!editorEnd_.TakeEnd()) return false;
    if (editorText_) ShowFile(map);
    return true;
  }

  // One read after a save. A version still being written is left for the
  // end of its save, which brings another read. That is said once, when a
  // second read finds it so: the first can come between a writer's close
  // and the kernel counting the writer gone. A file gone since keeps the
  // stage shown, as a deletion does.
  SavedRead LoadSave(Kit& kit, MapState& map) {
    StageBytes bytes;
    std::string error;
    const SavedRead read = ReadSavedStageBytes(options_.mapPath, bytes, error);
    switch (read) {
      case SavedRead::Read:
        ForgetEditorText();
        Show(map, std::move(bytes), std::nullopt);
        break;
      case SavedRead::Unsettled:
        if (++unsettledReads_ == 2) {
          errors_ << TimeOfDay() << ' ' << kProgram << ": " << options_.mapPath
                  << " is still being written; it loads when closed" << std::endl;
        }
        break;
      case SavedRead::Gone:
        break;
      case SavedRead::Failed:
        ForgetEditorText();
        Show(map, {}, error);
        break;
    }
    if (read != SavedRead::Unsettled) unsettledReads_ = 0;
    ShowCaption(kit, map);
    return read;
  }

  // Clicks and wheel turns since the last frame, and editors that failed.
  void TakePointer(Kit& kit, MapState& map) {
    for (const PointerEvent& event : kit.TakePointerEvents()) {
      if (event.kind == PointerEvent::Kind::Click) {
        Click(event.y / kCellPixels, map.ScrollColumn + event.x / kCellPixels);
      } else {
        map.ScrollColumn = std::clamp(map.ScrollColumn + event.right + event.down, 0, MaxScrollColumn(map));
      }
    }
    if (launcher_) {
      for (const std::string& failure : launcher_->TakeFailures()) errors_ << kProgram << ": " << failure << '\n';
    }
    ShowCaption(kit, map);
  }

  // What the window shows: the bytes of the last load and its rows.
  const StageFile& Shown() const { return shown_; }

  // Readable once an editor it started has ended; -1 without an editor.
  int LauncherDescriptor() const { return launcher_ ? launcher_->Descriptor() : -1; }

 private:
  void ShowFile(MapState& map) {
    ForgetEditorText();
    StageBytes bytes;
    std::string error;
    const bool read = ReadStageBytes(options_.mapPath, bytes, error);
    Show(map, read ? std::move(bytes) : StageBytes{}, read ? std::nullopt : std::optional(error));
  }

  void ForgetEditorText() {
    editorText_ = false;
    editor_ = {};
    editorEnd_.Watch(0);
  }

  // The window loads `bytes`, and watching, check reports on the same bytes
  // under a line with the time; `failure` says why the file could not be read.
  void Show(MapState& map, StageBytes bytes, const std::optional<std::string>& failure) {
    shown_.rows = LoadMapBytes(bytes.bytes, map);
    shown_.map = map;
    if (options_.watch) errors_ << TimeOfDay() << ' ';
    if (failure) {
      errors_ << kProgram << ": " << *failure << '\n';
    } else if (options_.watch) {
      // The summary heads the findings, so a clean file takes one line.
      const StageReport report = CheckStage(options_.mapPath, MakeStageFile(bytes));
      PrintSummary(report, errors_);
      PrintWarnings(report, errors_);
    }
    errors_.flush();
    shown_.file = std::move(bytes);
  }

  void ShowCaption(Kit& kit, const MapState& map) {
    std::string caption = CaptionOf(options_.mapPath, editorText_, map);
    if (caption != caption_) kit.SetCaption(caption_ = std::move(caption));
  }

  // One line for the cell, as an editor's error list reads it; the editor
  // opens at the same place.
  void Click(int row, int column) {
    const CellText cell = DescribeCell(CellMap(shown_), shown_, row, column);
    out_ << PrintedName(options_.mapPath) << ':' << cell.at.line << ':' << cell.at.column << ": "
         << CellName(row, column) << ": " << cell.what << std::endl;
    if (TellEditor(cell.at)) return;
    if (launcher_) OpenEditor(cell.at);
  }

  // The click to the editor whose text is shown; false when there is none
  // or its back channel is gone, and an editor of our own is started instead.
  bool TellEditor(const LineColumn& at) {
    if (!editorText_ || editor_.editor == 0) return false;
    std::string error;
    const std::string dir = UserLockDirectory(error);
    const EditorClick click{editor_.device, editor_.inode, at.line, at.column};
    return !dir.empty() && SendToSocket(dir, EditorSocketName(editor_.editor), FormatEditorClick(click));
  }

  void OpenEditor(const LineColumn& at) {
    const std::string file = std::filesystem::absolute(options_.mapPath).lexically_normal().string();
    std::string error;
    if (!launcher_->Start(FillPlaceholders(editorWords_, file, at.line, at.column), error))
      errors_ << kProgram << ": " << error << '\n';
  }

  const ViewOptions& options_;
  std::ostream& out_;
  std::ostream& errors_;
  StageFile shown_;  // the bytes on screen, where each row came from, and the rows as the window holds them
  std::string caption_;
  bool editorText_ = false;  // the bytes shown are an editor's text, not the file's
  int unsettledReads_ = 0;   // reads in a row after saves that found the file still being written
  EditorText editor_;        // whose text it is, without the bytes
  ProcessEndWatch editorEnd_;
  std::vector<std::string> editorWords_;
  std::optional<CommandLauncher> launcher_;  // with an editor command only
};

}  // namespace

int RunStageViewOn(Kit& kit, const ViewOptions& options, std::ostream& out, std::ostream& errors,
                   const WakeOn& wakeOn) {
  kit.SetCaption(options.mapPath);
  kit.SetZoom(options.zoom);
  kit.TakePointerInput();

  ViewerState state;
  state.map.ScrollColumn = options.scrollColumn;
  ViewerOptions viewer;
  viewer.programName = kProgram;
  viewer.startInMapView = true;
  StageViewSession session(options, out, errors);
  viewer.loadMap = [&](Kit& k, MapState& map) { session.Load(k, map); };
  if (session.LauncherDescriptor() >= 0) wakeOn(session.LauncherDescriptor(), {});

  SaveWatch watch;
  if (options.watch) {
    std::string error;
    if (watch.Start(options.mapPath, error)) {
      // Events about the other files in the folder are taken in the kit's
      // wait: only a save or the watch's loss wakes the frame loop.
      wakeOn(watch.Descriptor(), [&watch] { return watch.TakeEvents(); });
      wakeOn(watch.RetryDescriptor(), [&watch] { return watch.TakeEvents(); });
    } else {
      errors << kProgram << ": " << error << '\n';
    }
  }
  wakeOn(session.EditorEndDescriptor(), [&] { return session.TakeEditorEnd(state.map); });
  GotoService gotos(options.mapPath, session.Shown(), errors,
                    [&](const EditorText* text) { session.TakeEditorText(state.map, text); });
  viewer.drawOver = [&](Kit& k, ViewerState& s) { return gotos.DrawMark(k, s.map); };
  viewer.beforeEachFrame = [&](Kit& k, ViewerState& s) {
    if (options.watch) {
      if (watch.TakeSaves() && session.LoadSave(k, s.map) == SavedRead::Unsettled) watch.LookAgainSoon();
      const std::string loss = watch.TakeLoss();
      if (!loss.empty()) errors << TimeOfDay() << ' ' << kProgram << ": " << loss << std::endl;
    }
    // Before the pointer, whose turn sets the caption for the frame.
    gotos.BeforeFrame(s.map, options.goTo, wakeOn);
    session.TakePointer(k, s.map);
  };
  return RunViewer(kit, state, errors, viewer);
}

}  // namespace sv
