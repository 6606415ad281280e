// A kit that draws into pixels in memory: image loads, sprite and box
// draws, text files. It has no window and no input; the SDL kit adds them,
// and command-line tools render with it as it is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/kit.h"
#include "platform/png_image.h"
#include "platform/text_file.h"

namespace sv {

class CanvasKit : public Kit {
 public:
  CanvasKit();
  ~CanvasKit() override;

  // The back buffer (SetScreenMode sizes it; 800 x 300 until then).
  const Canvas& BackBuffer() const { return canvas_; }

  void SetWindowed(bool windowed) override;
  void SetScreenMode(int width, int height, int colourDepth, int refreshRate) override;
  // No window here: the zoom and the caption change nothing.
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
  // No input ever comes here: never sleeps, counts no ticks.
  std::int64_t WaitForInput() override;

  FontHandle CreateFont(const FontSpec& spec) override;  // no fonts here: -1
  Colour MakeColour(int red, int green, int blue) override;
  int FillBox(int x1, int y1, int x2, int y2, Colour colour, bool filled) override;
  int DrawText(int x, int y, std::string_view utf8, Colour colour, FontHandle font, Colour edgeColour,
               bool vertical) override;
  int DrawSprite(int x, int y, int centreX, int centreY, double scale, double angle, ImageHandle image,
                 bool transparent, bool mirrored) override;

  std::uint32_t PollPad(int selector) override;
  void TakePointerInput() override;
  std::vector<PointerEvent> TakePointerEvents() override;  // none ever comes

  ImageHandle LoadImage(std::string_view path) override;
  int LoadImageCells(std::string_view path, int total, int across, int down, int cellWidth, int cellHeight,
                     ImageHandle* out) override;

  FileHandle OpenTextFile(std::string_view path) override;
  int ReadLine(char* row, int capacity, FileHandle file) override;
  void CloseFile(FileHandle file) override;

 protected:
  bool IsAnyInputHeld() override;
  void PauseForInput() override;

  Canvas& MutableBackBuffer() { return canvas_; }
  void SetLastError(std::string error) { lastError_ = std::move(error); }
  // The pixels of an image, or nullptr for a handle that names none.
  const RgbaImage* FindImage(ImageHandle image) const;

 private:
  struct StoredImage;
  ImageHandle Store(RgbaImage pixels);
  StoredImage* FindStored(ImageHandle image) const;
  static const RunImage* ScaledCopy(StoredImage& stored, double scale);
  int RefuseDraw(const char* reason);

  Canvas canvas_;
  std::vector<std::unique_ptr<StoredImage>> images_;
  TextFileTable files_;
  std::string lastError_;
};

}  // namespace sv
