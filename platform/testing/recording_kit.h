// The test backend: records every kit call with its arguments and serves
// scripted input, pump results and failures, so that whole runs are
// deterministic tests with no display.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/text_file.h"

namespace sv {

// The input as it stands after one message pump, and for how many pumps
// in a row it stays so. A frame loop that never sleeps pumps once per
// display tick, so `ticks` of 1000 is an idle gap of 1000 frames there.
struct ScriptedInput {
  std::uint32_t pad = 0;    // what PollPad returns
  bool escape = false;      // Escape held
  bool otherInput = false;  // anything else the Escape wait counts (a key, a click...)
  bool inactive = false;    // the window lost focus or was minimised: the pump blocks
  bool closed = false;      // the window was closed
  // Arriving with the first of these pumps; clicks in window pixels, which
  // the kit maps through its zoom as the window would.
  std::vector<PointerEvent> pointer{};
  std::int64_t ticks = 1;  // pumps in a row that see this input
};

struct KitCall {
  std::string name;
  std::string args;  // space-separated, as passed
  bool operator==(const KitCall&) const = default;
};

class RecordingKit : public Kit {
 public:
  // The pumps take the script's inputs in order, each for its ticks; once
  // the script runs out the pump reports the window closed, so no run can
  // hang.
  std::vector<ScriptedInput> script;
  // Whether WaitForInput sleeps: it then passes over the script's idle
  // ticks (no pad bit, no Escape) as the pumps of a loop that never slept
  // would have taken them, and counts them. Otherwise it returns 0 at once,
  // and the frame loop runs every tick.
  bool sleeps = false;
  // Called at each PresentFrame, with its display tick.
  std::function<void(std::int64_t tick)> onPresent;
  bool failInitialise = false;
  std::string failingImage;  // a stored path whose load fails
  bool failFont = false;
  // Text files are looked up under this folder ("" = working directory).
  std::string fileRoot;

  std::vector<KitCall> calls;

  // The calls named `name`, in order.
  std::vector<KitCall> CallsNamed(const std::string& name) const;
  // The names of all calls, in order.
  std::vector<std::string> CallNames() const;
  std::size_t OpenFileCount() const { return files_.OpenCount(); }
  const ScriptedInput& Input() const { return input_; }

  void SetWindowed(bool windowed) override;
  void SetScreenMode(int width, int height, int colourDepth, int refreshRate) override;
  void SetZoom(int zoom) override;
  void SetCaption(std::string caption) override;
  int Initialise() override;
  void End() override;
  void SelectDrawTarget(int target) override;
  const std::string& LastError() const override { return lastError_; }

  int PumpMessages() override;
  bool IsKeyHeld(int keyCode) override;
  void ClearScreen() override;
  void PresentFrame() override;
  std::int64_t WaitForInput() override;

  FontHandle CreateFont(const FontSpec& spec) override;
  Colour MakeColour(int red, int green, int blue) override;
  int FillBox(int x1, int y1, int x2, int y2, Colour colour, bool filled) override;
  int DrawText(int x, int y, std::string_view utf8, Colour colour, FontHandle font, Colour edgeColour,
               bool vertical) override;
  int DrawSprite(int x, int y, int centreX, int centreY, double scale, double angle, ImageHandle image,
                 bool transparent, bool mirrored) override;

  std::uint32_t PollPad(int selector) override;
  void TakePointerInput() override;
  std::vector<PointerEvent> TakePointerEvents() override;

  ImageHandle LoadImage(std::string_view path) override;
  int LoadImageCells(std::string_view path, int total, int across, int down, int cellWidth, int cellHeight,
                     ImageHandle* out) override;

  FileHandle OpenTextFile(std::string_view path) override;
  int ReadLine(char* row, int capacity, FileHandle file) override;
  void CloseFile(FileHandle file) override;

 protected:
  bool IsAnyInputHeld() override;
  void PauseForInput() override;

 private:
  void Record(std::string name, std::string args = {});
  bool ImageFails(std::string_view path);
  // One pump's worth of script, past any inactive inputs; false once the
  // window is closed.
  bool PumpScript();
  // Takes the next tick of the script into input_; false when it has run out.
  bool NextScriptedTick();

  int zoom_ = 1;
  bool takesPointer_ = false;
  std::vector<PointerEvent> pointerEvents_;
  ScriptedInput input_;
  std::size_t entry_ = 0;        // script[entry_] is being taken
  std::int64_t ticksTaken_ = 0;  // of script[entry_]
  // Display ticks so far: one per presented frame and one per frame that
  // WaitForInput slept through.
  std::int64_t tick_ = 0;
  bool closed_ = false;
  ImageHandle lastImage_ = 0x01000000;
  TextFileTable files_;
  std::string lastError_;
};

}  // namespace sv
