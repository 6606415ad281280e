// The kit: the one seam between the viewer and the machine. Everything above
// platform/ reaches the window, input, images, fonts and files through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sv {

// Handles are plain signed integers, as the viewer stores them: -1 reports a
// failure, 0 never names anything, so it is the "no image" value.
using ImageHandle = std::int32_t;
using FontHandle = std::int32_t;
using FileHandle = std::int32_t;
using Colour = std::uint32_t;  // 0xAARRGGBB, made by MakeColour

inline constexpr std::int32_t kFailed = -1;
inline constexpr ImageHandle kNoImage = 0;
inline constexpr FileHandle kNoFile = 0;

// Draw targets.
inline constexpr int kBackBuffer = -2;

// Key codes are PC keyboard scan codes (set 1).
inline constexpr int kKeyEscape = 1;

// Bits of the pad state and the selector that merges keyboard and first pad.
inline constexpr std::uint32_t kPadLeft = 2;
inline constexpr std::uint32_t kPadRight = 4;
inline constexpr std::uint32_t kPadButton1 = 16;
inline constexpr int kPadKeyboardAndFirstController = 0x1001;

// A left click or a turn of the mouse wheel over the window.
struct PointerEvent {
  enum class Kind { Click, Wheel };
  Kind kind = Kind::Click;
  int x = 0;  // Click: the back buffer's pixel under the pointer
  int y = 0;
  int right = 0;  // Wheel: notches, positive to the right
  int down = 0;   // Wheel: notches, positive towards the user
  bool operator==(const PointerEvent&) const = default;
};

inline constexpr int kMaxZoom = 4;

struct FontSpec {
  std::string face;    // UTF-8
  int size = 16;       // glyph height in pixels
  int thickness = -1;  // 0..9, -1 for the default (6, semi-bold)
  int fontType = 2;    // 2: antialiased, no outline
  int charset = -1;
  int edgeSize = -1;
  bool italic = false;
  FontHandle reuse = -1;  // -1: make a new font
};

class Kit {
 public:
  virtual ~Kit() = default;

  // Start-up and end.
  virtual void SetWindowed(bool windowed) = 0;
  virtual void SetScreenMode(int width, int height, int colourDepth, int refreshRate) = 0;
  // Before Initialise: the window shows each back-buffer pixel as a square
  // of zoom x zoom (1 to 4); pointer positions still come in back-buffer
  // pixels.
  virtual void SetZoom(int zoom) = 0;
  // The window's caption, at any time.
  virtual void SetCaption(std::string caption) = 0;
  // 0 when the window is open and input and drawing are ready; -1 otherwise,
  // with everything set up so far released and LastError() saying why.
  virtual int Initialise() = 0;
  virtual void End() = 0;
  virtual void SelectDrawTarget(int target) = 0;
  // Why the last failing operation failed, one line, e.g. "cannot load
  // media/smp2_knife.png: No such file or directory".
  virtual const std::string& LastError() const = 0;

  // The frame.
  // Handles pending window messages; blocks while the window is inactive or
  // minimised. 0 to go on, -1 once the window has been closed.
  virtual int PumpMessages() = 0;
  virtual bool IsKeyHeld(int keyCode) = 0;
  // While on, the message pump does not pause an inactive window: frames go
  // on at the display's pace, for something that must finish drawing (a
  // passing mark) though the window has no focus. Kits that never pause
  // have nothing to do.
  virtual void KeepDrawingWhileInactive(bool /*on*/) {}
  virtual void ClearScreen() = 0;
  // Shows the back buffer, paced to the display's refresh rate.
  virtual void PresentFrame() = 0;
  // Sleeps while no pad input and no Escape is held, handling the window's
  // messages as PumpMessages does (blocking too while the window is
  // inactive; an uncovered window shows its last frame again). The frame
  // loop calls it after a frame that changed nothing: every frame it does
  // not draw meanwhile would show the same picture. Returns how many
  // display ticks passed meanwhile, each a frame not drawn (0 when input is
  // already held), or -1 once the window has been closed.
  virtual std::int64_t WaitForInput() = 0;

  // Returns once all input has been released and something is pressed
  // again, or at once when the window is closed.
  void WaitForKey();

  // Drawing.
  virtual FontHandle CreateFont(const FontSpec& spec) = 0;
  virtual Colour MakeColour(int red, int green, int blue) = 0;
  virtual int FillBox(int x1, int y1, int x2, int y2, Colour colour, bool filled) = 0;
  virtual int DrawText(int x, int y, std::string_view utf8, Colour colour, FontHandle font, Colour edgeColour,
                       bool vertical) = 0;
  // Draws `image` with its point (centreX, centreY) at (x, y), scaled and
  // rotated about that point; -1 (and nothing drawn) for an invalid handle.
  virtual int DrawSprite(int x, int y, int centreX, int centreY, double scale, double angle, ImageHandle image,
                         bool transparent, bool mirrored) = 0;

  // Input.
  virtual std::uint32_t PollPad(int selector) = 0;
  // From now on, keeps left clicks and wheel turns for TakePointerEvents, and
  // lets them end a pause or a wait for input as a held key does. Until then
  // the pointer is no input but to the Escape wait.
  virtual void TakePointerInput() = 0;
  // The pointer events since the last call, oldest first.
  virtual std::vector<PointerEvent> TakePointerEvents() = 0;

  // Images. Paths are stored with '\' separators and resolved against the
  // working directory.
  virtual ImageHandle LoadImage(std::string_view path) = 0;
  // Cuts `total` cells of cellWidth x cellHeight, `across` to a row, row by
  // row from the top left, into out[0..total). 0, or -1 with no cell kept.
  virtual int LoadImageCells(std::string_view path, int total, int across, int down, int cellWidth, int cellHeight,
                             ImageHandle* out) = 0;

  // Text files.
  virtual FileHandle OpenTextFile(std::string_view path) = 0;
  // Reads the next row into `row` by the map file's row rules; the row's
  // length, or -1 (row untouched) for an invalid handle or at end of file.
  virtual int ReadLine(char* row, int capacity, FileHandle file) = 0;
  virtual void CloseFile(FileHandle file) = 0;

 protected:
  // Primitives of WaitForKey.
  // Any key but Caps Lock and the kana/kanji keys, any controller button or
  // stick off centre, a mouse button inside the active window.
  virtual bool IsAnyInputHeld() = 0;
  // Sleeps a moment, or until new input arrives.
  virtual void PauseForInput() = 0;
};

// A stored name, whose folders are separated by backslashes
// ("media\smp2_block.png"), as this system names the file: with slashes on
// POSIX systems, as it stands on Windows (native_path_posix.cpp,
// native_path_windows.cpp).
std::string NativePath(std::string_view storedPath);

}  // namespace sv
