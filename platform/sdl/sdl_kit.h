// The kit on a real desktop: an SDL window showing the in-memory back
// buffer, keyboard, game controllers and mouse through SDL, fonts found by
// fontconfig and drawn by SDL_ttf. One instance per user at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/canvas_kit.h"
#include "platform/png_image.h"

namespace sv {

class SdlKit : public CanvasKit {
 public:
  // How PresentFrame keeps time. Unpaced shows each frame at once: it exists
  // to measure a frame's own work, never for a window someone watches.
  enum class Pacing { Display, Unpaced };

  explicit SdlKit(Pacing pacing = Pacing::Display);
  ~SdlKit() override;
  SdlKit(const SdlKit&) = delete;
  SdlKit& operator=(const SdlKit&) = delete;

  // The window's caption, "stageview" unless set; at any time.
  void SetCaption(std::string caption) override;
  // Before Initialise. Each frame is then copied into the window scaled up
  // by the kit's own nearest-neighbour loop, instead of being drawn there.
  void SetZoom(int zoom) override;
  // Before Initialise: whether this window is the user's one stageview and
  // refuses to open beside another (the default), or a window that runs
  // beside any number of others and takes no lock.
  void SetSingleInstance(bool single);
  // Ends the pause of an inactive window, and the wait for input, whenever
  // `descriptor` is readable and `takeNews` (called inside the wait, which
  // it must not block) says what it took there is for the frame loop; with
  // no `takeNews`, whenever it is readable. The message pump then returns 0
  // as for an active window, and WaitForInput returns, so that the frame
  // loop goes on and the caller can show it in a frame; the next pump
  // pauses again.
  void WakeOnReadable(int descriptor, std::function<bool()> takeNews = {});
  void KeepDrawingWhileInactive(bool on) override;

  int Initialise() override;
  void End() override;

  int PumpMessages() override;
  bool IsKeyHeld(int keyCode) override;
  // Waits for the next tick of the display's refresh, then shows the back
  // buffer. Nothing once the window is closed.
  void PresentFrame() override;
  // Sleeps on the X connection until a pad input or Escape is held; with a
  // controller open, wakes once a display frame to read it as well.
  std::int64_t WaitForInput() override;

  // Fontconfig picks the face (with Japanese as the language, so a missing
  // face falls back to one with kana); every font is drawn antialiased.
  FontHandle CreateFont(const FontSpec& wanted) override;
  int DrawText(int x, int y, std::string_view utf8, Colour colour, FontHandle font, Colour edgeColour,
               bool vertical) override;

  // Selector 0x1000 reads the keyboard (arrows, keypad 4/6, Z); its low
  // bits name a controller from 1 (the left stick's horizontal axis past a
  // quarter of its travel, button A). 0x1001 merges both.
  std::uint32_t PollPad(int selector) override;
  // Wheel notches as the user turns them, whatever the system's scrolling
  // direction ("natural" scrolling turned back).
  void TakePointerInput() override;
  std::vector<PointerEvent> TakePointerEvents() override;

  // The window surface's pixels, 0xAARRGGBB: what the window shows after
  // each PresentFrame (when the back buffer is that surface, also whatever
  // was drawn since); empty without a window.
  RgbaImage CaptureWindow() const;

 protected:
  bool IsAnyInputHeld() override;
  void PauseForInput() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sv
