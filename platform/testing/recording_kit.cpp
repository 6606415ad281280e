// Calls are recorded as a name and their arguments in order, so a test can
// compare a whole frame's calls with what it expects.
#include "platform/testing/recording_kit.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace sv {

namespace {

// Each argument is followed by a space and the last space is dropped. Booleans come out as 1 or 0,
// so Join(3, true) gives "3 1".
template <typename... Args>
std::string Join(const Args&... args) {
  std::ostringstream out;
  ((out << args << ' '), ...);
  std::string joined = out.str();
  if (!joined.empty()) joined.pop_back();
  return joined;
}

// No prefix and no padding: 0xFF000000 becomes "ff000000" and 0 becomes "0". Expected strings in
// tests must match that.
std::string Hex(std::uint32_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

}  // namespace

std::vector<KitCall> RecordingKit::CallsNamed(const std::string& name) const {
  std::vector<KitCall> named;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(named), [&](const KitCall& c) { return c.name == name; });
  return named;
}

std::vector<std::string> RecordingKit::CallNames() const {
  std::vector<std::string> names;
  for (const KitCall& call : calls) names.push_back(call.name);
  return names;
}

void RecordingKit::Record(std::string name, std::string args) { calls.push_back({std::move(name), std::move(args)}); }

void RecordingKit::SetWindowed(bool windowed) { Record("SetWindowed", Join(windowed)); }

void RecordingKit::SetZoom(int zoom) {
  Record("SetZoom", Join(zoom));
  // Kept for NextScriptedTick, which divides pointer positions by it, so it must not be 0 when
  // pointer events are scripted.
  zoom_ = zoom;
}

void RecordingKit::SetCaption(std::string caption) { Record("SetCaption", caption); }

void RecordingKit::SetScreenMode(int width, int height, int colourDepth, int refreshRate) {
  Record("SetScreenMode", Join(width, height, colourDepth, refreshRate));
}

int RecordingKit::Initialise() {
  Record("Initialise");
  if (failInitialise) {
    lastError_ = "another stageview is already running";
    return kFailed;
  }
  return 0;
}

void RecordingKit::End() { Record("End"); }

void RecordingKit::SelectDrawTarget(int target) { Record("SelectDrawTarget", Join(target)); }

int RecordingKit::PumpMessages() {
  Record("PumpMessages");
  return PumpScript() ? 0 : kFailed;
}

bool RecordingKit::NextScriptedTick() {
  // Moves on once the current entry has had its ticks. Being a loop, it also skips entries whose
  // ticks are 0.
  while (entry_ < script.size() && ticksTaken_ >= script[entry_].ticks) {
    ++entry_;
    ticksTaken_ = 0;
  }
  // input_ keeps the last input taken when the script runs out.
  if (entry_ >= script.size()) return false;
  input_ = script[entry_];
  // Pointer events arrive on an entry's first tick only, and are dropped if TakePointerInput has
  // not been called by then. At zoom 2 a click at window x 200 is queued as 100.
  if (ticksTaken_++ == 0 && takesPointer_) {
    for (PointerEvent event : input_.pointer) {
      event.x /= zoom_;
      event.y /= zoom_;
      pointerEvents_.push_back(event);
    }
  }
  return true;
}

// One call may use up several ticks: an inactive entry of 3 ticks followed by an active one
// records "Paused" three times and then returns true. closed_ is never reset, so every later pump
// fails without touching the script.
bool RecordingKit::PumpScript() {
  while (!closed_) {
    if (!NextScriptedTick()) {
      closed_ = true;
      break;
    }
    // Set before the inactive test, so that an input both inactive and closed ends the loop after
    // one "Paused".
    if (input_.closed) closed_ = true;
    if (!input_.inactive) break;
    // An inactive window holds the pump until it is active again.
    Record("Paused");
  }
  return !closed_;
}

std::int64_t RecordingKit::WaitForInput() {
  Record("WaitForInput");
  std::int64_t slept = 0;
  // After a pump, script[entry_] is valid here, because a pump that finds the script used up sets
  // closed_. Queued pointer events also end the sleep, until TakePointerEvents empties them.
  while (sleeps && !closed_ && input_.pad == 0 && !input_.escape && pointerEvents_.empty()) {
    // The rest of an idle input's ticks pass at once, however many.
    const std::int64_t rest = script[entry_].ticks - ticksTaken_;
    // For an idle entry of 1000 ticks whose first was taken by PumpMessages, rest is 999. The pump
    // below then takes the first tick of the next entry, making 1000 slept if that entry is
    // active.
    ticksTaken_ += rest;
    slept += rest;
    if (PumpScript()) ++slept;
  }
  if (closed_) return kFailed;
  // Slept ticks count as display ticks, so onPresent sees the frame numbers that go with the
  // script's position. A wait that ends in closing adds none.
  tick_ += slept;
  return slept;
}

bool RecordingKit::IsKeyHeld(int keyCode) {
  Record("IsKeyHeld", Join(keyCode));
  // Escape is the only key the script can hold; any other code reads as released.
  return keyCode == kKeyEscape && input_.escape;
}

void RecordingKit::ClearScreen() { Record("ClearScreen"); }

void RecordingKit::PresentFrame() {
  Record("PresentFrame");
  // Counted before the callback, so the first frame presented without a sleep is tick 1.
  ++tick_;
  if (onPresent) onPresent(tick_);
}

FontHandle RecordingKit::CreateFont(const FontSpec& spec) {
  Record("CreateFont", Join(spec.face, spec.size, spec.thickness, spec.fontType, spec.charset, spec.edgeSize,
                            spec.italic, spec.reuse));
  return failFont ? kFailed : 0x02000001;
}

Colour RecordingKit::MakeColour(int red, int green, int blue) {
  Record("MakeColour", Join(red, green, blue));
  // Red 255, green 128, blue 0 gives 0xFFFF8000. Components are not masked, so one above 255 would
  // spill into its neighbour.
  return 0xFF000000u | static_cast<Colour>(red << 16 | green << 8 | blue);
}

int RecordingKit::FillBox(int x1, int y1, int x2, int y2, Colour colour, bool filled) {
  Record("FillBox", Join(x1, y1, x2, y2, Hex(colour), filled));
  return 0;
}

int RecordingKit::DrawText(int x, int y, std::string_view utf8, Colour colour, FontHandle font, Colour edgeColour,
                           bool vertical) {
  Record("DrawText", Join(x, y, utf8, Hex(colour), Hex(static_cast<std::uint32_t>(font)), Hex(edgeColour), vertical));
  return font == kFailed ? kFailed : 0;
}

int RecordingKit::DrawSprite(int x, int y, int centreX, int centreY, double scale, double angle, ImageHandle image,
                             bool transparent, bool mirrored) {
  Record("DrawSprite", Join(x, y, centreX, centreY, scale, angle, image, transparent, mirrored));
  return image == kNoImage || image == kFailed ? kFailed : 0;
}

std::uint32_t RecordingKit::PollPad(int selector) {
  Record("PollPad", Hex(static_cast<std::uint32_t>(selector)));
  // The selector is only recorded: every one reads the same scripted pad bits.
  return input_.pad;
}

void RecordingKit::TakePointerInput() {
  Record("TakePointerInput");
  takesPointer_ = true;
}

// Hands over the queue and leaves it empty. This call is not recorded, so it does not appear in
// calls.
std::vector<PointerEvent> RecordingKit::TakePointerEvents() { return std::exchange(pointerEvents_, {}); }

bool RecordingKit::ImageFails(std::string_view path) {
  if (path != failingImage) return false;
  lastError_ = "cannot load " + NativePath(path) + ": No such file or directory";
  return true;
}

ImageHandle RecordingKit::LoadImage(std::string_view path) {
  Record("LoadImage", Join(path));
  // Handles count up from 0x01000001, and a failed load uses none up, so a test can predict them.
  return ImageFails(path) ? kFailed : ++lastImage_;
}

int RecordingKit::LoadImageCells(std::string_view path, int total, int across, int down, int cellWidth, int cellHeight,
                                 ImageHandle* out) {
  Record("LoadImageCells", Join(path, total, across, down, cellWidth, cellHeight));
  if (ImageFails(path)) return kFailed;
  // Cells get consecutive handles from the same counter as LoadImage. `out` must have room for
  // `total` of them, and is left untouched on failure.
  for (int i = 0; i < total; ++i) out[i] = ++lastImage_;
  return 0;
}

FileHandle RecordingKit::OpenTextFile(std::string_view path) {
  Record("OpenTextFile", Join(path));
  // The file is really opened, under fileRoot if set, while the recorded argument stays the path
  // as passed.
  std::string rooted = fileRoot.empty() ? std::string(path) : fileRoot + "/" + std::string(path);
  return files_.Open(rooted, lastError_);
}

int RecordingKit::ReadLine(char* row, int capacity, FileHandle file) {
  Record("ReadLine", Join(capacity));
  return files_.ReadLine(row, capacity, file);
}

void RecordingKit::CloseFile(FileHandle file) {
  Record("CloseFile");
  files_.Close(file);
}

bool RecordingKit::IsAnyInputHeld() {
  Record("IsAnyInputHeld");
  // otherInput counts here but does not end WaitForInput's sleep.
  return input_.pad != 0 || input_.escape || input_.otherInput;
}

// Returns at once and takes no tick from the script.
void RecordingKit::PauseForInput() { Record("PauseForInput"); }

}  // namespace sv
