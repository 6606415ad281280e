// The in-memory kit: images by handle, sprite and box draws into the back
// buffer, text files through the shared table.
#include "platform/canvas_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sv {

namespace {

// Draws sprites and boxes onto one canvas in memory and keeps the loaded images in a list. A load
// reads a PNG, turns black transparent if the file has no alpha, and stores the pixels; the handle
// it returns is a tag combined with the list index. A draw looks the handle up again and copies
// either the stored pixels or a scaled copy kept beside them. Failed loads and draws leave their
// reason in the last error. Ending the kit empties the list, and later loads count from index 0
// again, so handles must not be kept across it.
constexpr ImageHandle kImageTag = 0x01000000;
// Indices must fit the 24 bits below the tag; with this many images the highest index is
// 0x00FFFFFE.
constexpr std::size_t kMaxImages = 0x00FFFFFF;
constexpr Colour kClearColour = 0xFF000000;  // opaque black
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 300;
// A draw position far enough outside any canvas that clipping removes it.
constexpr long long kFarOutside = 1LL << 30;
// Scaled copies kept per image; drawing at more scales than this recycles them.
constexpr std::size_t kMaxScaledCopies = 4;

int ClampPosition(long long position) { return static_cast<int>(std::clamp(position, -kFarOutside, kFarOutside)); }

// The first pixel whose centre lies at or past `edge`.
int FirstPixelFrom(double edge) {
  // The limit is applied while the value is still a double, because converting a double outside
  // int's range is undefined.
  const auto far = static_cast<double>(kFarOutside);
  // Pixel i has its centre at i + 0.5: edge 10.5 gives pixel 10, edge 10.6 gives pixel 11.
  return static_cast<int>(std::clamp(std::ceil(edge - 0.5), -far, far));
}

// The rectangle must lie wholly inside the sheet; nothing is clipped here, so LoadImageCells
// shortens edge cells before calling.
RgbaImage CutCell(const RgbaImage& sheet, int left, int top, int width, int height) {
  RgbaImage cell;
  cell.width = width;
  cell.height = height;
  cell.hasAlpha = sheet.hasAlpha;
  cell.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = top; y < top + height; ++y) {
    auto row = sheet.pixels.begin() + static_cast<std::ptrdiff_t>(y) * sheet.width + left;
    cell.pixels.insert(cell.pixels.end(), row, row + width);
  }
  return cell;
}

// The grid may have spare places but not too few: 4 across and 3 down accept 10 cells and refuse
// 13. The product is taken in 64 bits so that large counts cannot overflow.
bool IsValidCellLayout(int total, int across, int down, int cellWidth, int cellHeight, const ImageHandle* out) {
  return out != nullptr && total > 0 && across > 0 && down > 0 && cellWidth > 0 && cellHeight > 0 &&
         static_cast<long long>(total) <= static_cast<long long>(across) * down;
}

}  // namespace

// The unscaled pixels stay the source of every scaled copy, so scaling errors do not build up.
struct CanvasKit::StoredImage {
  struct Scaled {
    double scale;
    RunImage image;
  };

  RgbaImage pixels;
  // Made on the first draw at each scale, so that a frame of scaled draws
  // only copies pixels.
  std::vector<Scaled> scaled;
};

CanvasKit::CanvasKit() : canvas_(kDefaultWidth, kDefaultHeight) {}
CanvasKit::~CanvasKit() = default;

void CanvasKit::SetWindowed(bool) {}

void CanvasKit::SetScreenMode(int width, int height, int, int) {
  // The signs are tested first, since a negative side would turn into a huge number when made
  // unsigned.
  if (width <= 0 || height <= 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxImagePixels) {
    SetLastError("unsupported screen mode " + std::to_string(width) + " x " + std::to_string(height));
    return;
  }
  // Resizing drops the current picture and leaves the canvas opaque black.
  canvas_.Resize(width, height);
}

int CanvasKit::Initialise() { return 0; }

void CanvasKit::End() { images_.clear(); }

// The back buffer is the only target there is.
void CanvasKit::SelectDrawTarget(int) {}

int CanvasKit::PumpMessages() { return 0; }
bool CanvasKit::IsKeyHeld(int) { return false; }
// The canvas only notes the colour here and writes it when something draws over it or reads it.
void CanvasKit::ClearScreen() { canvas_.Fill(kClearColour); }
void CanvasKit::PresentFrame() {}
std::int64_t CanvasKit::WaitForInput() { return 0; }

FontHandle CanvasKit::CreateFont(const FontSpec&) {
  SetLastError("cannot create font: this kit draws no text");
  return kFailed;
}

Colour CanvasKit::MakeColour(int red, int green, int blue) {
  // Without the clamp a value such as 300 would spill into the neighbouring channel; it becomes
  // 255, and -5 becomes 0.
  auto channel = [](int value) { return static_cast<Colour>(std::clamp(value, 0, 255)); };
  return 0xFF000000u | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

int CanvasKit::FillBox(int x1, int y1, int x2, int y2, Colour colour, bool filled) {
  // Corners may come in either order; the right and bottom edges are exclusive once sorted.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Boxes are drawn opaque, whatever alpha the colour carries.
  Colour opaque = colour | 0xFF000000u;
  if (filled) {
    canvas_.FillRect(x1, y1, x2, y2, opaque);
    return 0;
  }
  // An outline without area must stop here: with x1 equal to x2, the side edges below would still
  // paint columns one pixel wide.
  if (x1 == x2 || y1 == y2) return 0;
  // The edges lie inside the box: from (10, 10) to (20, 15) they are rows 10 and 14 and columns 10
  // and 19. Corners are painted twice, which is harmless as the colour is opaque.
  canvas_.FillRect(x1, y1, x2, y1 + 1, opaque);
  canvas_.FillRect(x1, y2 - 1, x2, y2, opaque);
  canvas_.FillRect(x1, y1, x1 + 1, y2, opaque);
  canvas_.FillRect(x2 - 1, y1, x2, y2, opaque);
  return 0;
}

int CanvasKit::DrawText(int, int, std::string_view, Colour, FontHandle, Colour, bool) {
  SetLastError("cannot draw text: this kit has no fonts");
  return kFailed;
}

// The image point (centreX, centreY) lands on (x, y), its offset scaled too: x 100, centreX 25 and
// scale 0.5 put the left edge at 87.5, so drawing starts at pixel 87.
int CanvasKit::DrawSprite(int x, int y, int centreX, int centreY, double scale, double angle, ImageHandle image,
                          bool transparent, bool mirrored) {
  StoredImage* stored = FindStored(image);
  if (stored == nullptr) {
    return RefuseDraw("no such image");
  }
  if (angle != 0.0) {
    return RefuseDraw("rotation unsupported");
  }
  // Written as a negated comparison so that NaN is refused as well.
  if (!(scale > 0.0) || !std::isfinite(scale)) {
    return RefuseDraw("scale must be positive");
  }
  if (scale == 1.0) {
    // The subtraction is done in 64 bits and clamped before it is narrowed to int.
    canvas_.Blit(stored->pixels, ClampPosition(static_cast<long long>(x) - centreX),
                 ClampPosition(static_cast<long long>(y) - centreY), transparent, mirrored);
    return 0;
  }
  // The pointer leads into the image's list of copies, so it holds only until the next ScaledCopy
  // call for the same image.
  const RunImage* scaled = ScaledCopy(*stored, scale);
  if (scaled == nullptr) {
    return RefuseDraw("scaled image too large");
  }
  // The copy's pixel grid starts at the first pixel whose centre lies inside
  // the scaled rectangle.
  canvas_.Blit(*scaled, FirstPixelFrom(x - scale * centreX), FirstPixelFrom(y - scale * centreY), transparent,
               mirrored);
  return 0;
}

// Draws of empty chip slots are refused every frame: the message reuses the
// string's storage instead of allocating.
int CanvasKit::RefuseDraw(const char* reason) {
  lastError_.assign("cannot draw sprite: ").append(reason);
  return kFailed;
}

const RunImage* CanvasKit::ScaledCopy(StoredImage& stored, double scale) {
  // Scales are matched exactly; a slightly different value gets a copy of its own.
  auto found = std::find_if(stored.scaled.begin(), stored.scaled.end(),
                            [scale](const StoredImage::Scaled& copy) { return copy.scale == scale; });
  if (found == stored.scaled.end()) {
    // The copy made first goes, however recently it was used.
    if (stored.scaled.size() == kMaxScaledCopies) stored.scaled.erase(stored.scaled.begin());
    stored.scaled.push_back({scale, RunImage(ScaleNearest(stored.pixels, scale))});
    found = stored.scaled.end() - 1;
  }
  const RunImage& copy = found->image;
  // An empty copy is right only when the image shrinks below one pixel.
  bool shouldHavePixels = scale * stored.pixels.width > 0.5 && scale * stored.pixels.height > 0.5;
  // A side has no pixels when its scaled length is 0.5 or less, so an empty copy with both sides
  // above that means ScaleNearest refused the size. The empty copy stays in the list, and repeated
  // draws fail without scaling again.
  if (copy.Image().pixels.empty() && shouldHavePixels) return nullptr;
  return &copy;
}

std::uint32_t CanvasKit::PollPad(int) { return 0; }

void CanvasKit::TakePointerInput() {}

std::vector<PointerEvent> CanvasKit::TakePointerEvents() { return {}; }

void CanvasKit::SetZoom(int) {}

void CanvasKit::SetCaption(std::string) {}

ImageHandle CanvasKit::LoadImage(std::string_view path) {
  std::string nativePath = NativePath(path);
  if (images_.size() >= kMaxImages) {
    SetLastError("cannot load " + nativePath + ": too many images");
    return kFailed;
  }
  std::string reason;
  std::optional<RgbaImage> image = ReadPngFile(nativePath, reason);
  if (!image) {
    SetLastError("cannot load " + nativePath + ": " + reason);
    return kFailed;
  }
  // Done before storing, so scaled copies, which are made from these pixels, inherit the
  // transparency.
  if (!image->hasAlpha) KeyOutBlack(*image);
  return Store(std::move(*image));
}

int CanvasKit::LoadImageCells(std::string_view path, int total, int across, int down, int cellWidth, int cellHeight,
                              ImageHandle* out) {
  std::string nativePath = NativePath(path);
  auto fail = [&](const std::string& reason) {
    SetLastError("cannot load " + nativePath + ": " + reason);
    return kFailed;
  };
  if (!IsValidCellLayout(total, across, down, cellWidth, cellHeight, out)) {
    return fail("invalid cell layout: " + std::to_string(total) + " cells, " + std::to_string(across) + " across, " +
                std::to_string(down) + " down, " + std::to_string(cellWidth) + " x " + std::to_string(cellHeight));
  }
  // Room for the whole set is checked before the file is read, as Store itself checks no limit.
  if (images_.size() + static_cast<std::size_t>(total) > kMaxImages) return fail("too many images");
  std::string reason;
  std::optional<RgbaImage> sheet = ReadPngFile(nativePath, reason);
  if (!sheet) return fail(reason);
  if (!sheet->hasAlpha) KeyOutBlack(*sheet);

  // Cells are gathered here first, so a failure partway leaves both the image list and the
  // caller's array untouched.
  std::vector<RgbaImage> cells;
  cells.reserve(static_cast<std::size_t>(total));
  for (int k = 0; k < total; ++k) {
    // Cells run left to right, then down: with 4 across and 25 x 25 cells, cell 6 starts at left
    // 50, top 25.
    long long left = static_cast<long long>(cellWidth) * (k % across);
    long long top = static_cast<long long>(cellHeight) * (k / across);
    if (left >= sheet->width || top >= sheet->height) {
      return fail("image too small for " + std::to_string(total) + " cells of " + std::to_string(cellWidth) + " x " +
                  std::to_string(cellHeight));
    }
    // Cells running past the right or bottom edge are cut short there.
    int width = static_cast<int>(std::min<long long>(cellWidth, sheet->width - left));
    // Both sizes are at least 1, because the test above has refused cells that start outside the
    // sheet.
    int height = static_cast<int>(std::min<long long>(cellHeight, sheet->height - top));
    cells.push_back(CutCell(*sheet, static_cast<int>(left), static_cast<int>(top), width, height));
  }
  for (int k = 0; k < total; ++k) out[k] = Store(std::move(cells[static_cast<std::size_t>(k)]));
  return 0;
}

FileHandle CanvasKit::OpenTextFile(std::string_view path) {
  std::string error;
  FileHandle file = files_.Open(path, error);
  // A successful open leaves the previous error text in place.
  if (file == kNoFile) SetLastError(std::move(error));
  return file;
}

int CanvasKit::ReadLine(char* row, int capacity, FileHandle file) { return files_.ReadLine(row, capacity, file); }

void CanvasKit::CloseFile(FileHandle file) { files_.Close(file); }

bool CanvasKit::IsAnyInputHeld() { return false; }
void CanvasKit::PauseForInput() {}

const RgbaImage* CanvasKit::FindImage(ImageHandle image) const {
  const StoredImage* stored = FindStored(image);
  return stored != nullptr ? &stored->pixels : nullptr;
}

// The image comes back writable from a const method because constness stops at the owning pointer;
// DrawSprite relies on this to add scaled copies.
CanvasKit::StoredImage* CanvasKit::FindStored(ImageHandle image) const {
  // The bits above the index must equal the tag exactly, so a negative value such as -1 is refused
  // before it can be used as an index.
  if ((image & ~0x00FFFFFF) != kImageTag) return nullptr;
  auto index = static_cast<std::size_t>(image & 0x00FFFFFF);
  return index < images_.size() ? images_[index].get() : nullptr;
}

// Callers check kMaxImages first; a larger index would run into the tag bits.
ImageHandle CanvasKit::Store(RgbaImage pixels) {
  auto stored = std::make_unique<StoredImage>();
  stored->pixels = std::move(pixels);
  images_.push_back(std::move(stored));
  // The image just added is the last one: the third gets index 2 and handle 0x01000002.
  return kImageTag | static_cast<ImageHandle>(images_.size() - 1);
}

}  // namespace sv
