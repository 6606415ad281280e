// The PNG loads over arbitrary bytes: the decoder over bytes in memory, and
// the kit's whole and divided loads over the same bytes in a file. Each must
// either give a sound image or fail with a reason, and the two ways in must
// agree pixel for pixel. Each input is also tried with its chunk CRCs
// repaired, so that the fuzzer's changes reach past the CRC checks into the
// image data.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/canvas.h"
#include "platform/canvas_kit.h"
#include "platform/png_image.h"
#include "tests/support/inspectable_kit.h"

namespace sv::fuzz {
namespace {

constexpr std::size_t kSignatureSize = 8;
constexpr std::uint32_t kMaxSide = 65536;

using InspectableKit = sv::testing::InspectableKit;

std::uint32_t ReadBe32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Rewrites the CRC of every whole chunk after the signature to match it.
std::string WithCrcsRepaired(std::string png) {
  std::size_t at = kSignatureSize;
  while (at + 12 <= png.size()) {
    std::uint64_t crcAt = at + 8 + static_cast<std::uint64_t>(ReadBe32(png, at));
    if (crcAt + 4 > png.size()) break;
    const auto* typeAndData = reinterpret_cast<const Bytef*>(png.data() + at + 4);
    auto crc = static_cast<std::uint32_t>(crc32(0, typeAndData, static_cast<uInt>(crcAt - at - 4)));
    for (std::size_t i = 0; i < 4; ++i) png[crcAt + i] = static_cast<char>(crc >> (24 - 8 * i));
    at = static_cast<std::size_t>(crcAt) + 4;
  }
  return png;
}

void CheckSound(const RgbaImage& image) {
  Require(image.width > 0 && image.height > 0, "a decoded image is empty");
  Require(static_cast<std::uint32_t>(image.width) <= kMaxSide && static_cast<std::uint32_t>(image.height) <= kMaxSide,
          "a decoded image is wider or taller than the limit");
  const std::uint64_t area = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
  Require(area <= kMaxImagePixels, "a decoded image has more pixels than the limit");
  Require(image.pixels.size() == area, "a decoded image's pixels do not match its size");
}

bool IsCrop(const RgbaImage& cell, const RgbaImage& whole, int left, int top) {
  for (int y = 0; y < cell.height; ++y) {
    for (int x = 0; x < cell.width; ++x) {
      if (cell.At(x, y) != whole.At(left + x, top + y)) return false;
    }
  }
  return true;
}

// Cells `across` to a row, each cut short at the image's edges.
void CheckCells(InspectableKit& kit, const std::string& path, const std::optional<RgbaImage>& expected, int total,
                int across, int cellWidth, int cellHeight) {
  const int down = (total + across - 1) / across;
  ImageHandle cells[8] = {};
  int result = kit.LoadImageCells(path, total, across, down, cellWidth, cellHeight, cells);
  bool fits = expected && expected->width > cellWidth * (std::min(total, across) - 1) &&
              expected->height > cellHeight * (down - 1);
  Require((result == 0) == fits, "the divided load's result does not match the image's size");
  if (result != 0) {
    Require(!kit.LastError().empty(), "a divided load failed without a reason");
    return;
  }
  for (int k = 0; k < total; ++k) {
    const RgbaImage* cell = kit.FindImage(cells[k]);
    Require(cell != nullptr, "a divided load gave a handle that names no image");
    const int left = cellWidth * (k % across);
    const int top = cellHeight * (k / across);
    Require(cell->width == std::min(cellWidth, expected->width - left) &&
                cell->height == std::min(cellHeight, expected->height - top),
            "a cell is not cut at the image's edges");
    Require(IsCrop(*cell, *expected, left, top), "a cell's pixels are not those of its place in the image");
  }
}

void CheckBytes(std::string_view bytes) {
  std::string reason;
  std::optional<RgbaImage> decoded =
      DecodePng({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, reason);
  if (decoded) {
    CheckSound(*decoded);
    if (!decoded->hasAlpha) KeyOutBlack(*decoded);
  } else {
    Require(!reason.empty(), "a refused image has no reason");
  }

  const std::string path = ScratchFolder() + "/sprite.png";
  WriteWholeFile(path, bytes);
  // One kit for the whole run (its back buffer is costly to make); End()
  // releases the images of each input.
  static InspectableKit kit;
  kit.End();
  ImageHandle whole = kit.LoadImage(path);
  if (!decoded) {
    Require(whole == kFailed, "the file loads although the same bytes do not decode");
    Require(kit.LastError() == "cannot load " + path + ": " + reason, "the load's reason differs from the decoder's");
  } else {
    Require(whole != kFailed, "the file fails to load although the same bytes decode");
    const RgbaImage* loaded = kit.FindImage(whole);
    Require(loaded != nullptr && loaded->width == decoded->width && loaded->height == decoded->height &&
                loaded->pixels == decoded->pixels,
            "the file loads to other pixels than the same bytes decode to");
  }
  // The character sheets' layout, and small cells that cut most images.
  CheckCells(kit, path, decoded, 2, 2, 50, 50);
  CheckCells(kit, path, decoded, 6, 3, 3, 2);
}

}  // namespace
}  // namespace sv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sv::fuzz::CheckBytes(bytes);
  std::string repaired = sv::fuzz::WithCrcsRepaired(std::string(bytes));
  if (repaired != bytes) sv::fuzz::CheckBytes(repaired);
  return 0;
}
