/*
 * Builds PNG files as byte strings out of packed sample rows, with zlib doing the compression and
 * the checksums. EncodePng lays the rows out, straight or in Adam7 order, with a filter byte
 * before each, sends them through Compress and wraps every part with Chunk. Whether rows, palette
 * and transparency fit the header is not checked, so a test can build a file whose parts disagree.
 * MakeImage and Numbered stand apart from this: they give decoded images of 32-bit pixels to
 * compare with.
 */
#include "tests/support/image_fixtures.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sv::testing {

namespace {

// A palette pixel is a single index, hence one channel.
int Channels(PngColourType type) {
  switch (type) {
    case kGrey:
    case kPalette:
      return 1;
    case kGreyAlpha:
      return 2;
    case kRgb:
      return 3;
    case kRgba:
      return 4;
  }
  return 0;
}

// Each row with filter type 0 in front.
std::string FilteredRows(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) out += '\0' + row;
  return out;
}

// The seven Adam7 sub-images, one after the other; empty passes add nothing.
std::string Adam7Rows(const PngParts& parts) {
  // x0 and y0 are a pass's first pixel, dx and dy its steps. A 3x3 image takes 1, 0, 0, 1, 2, 2
  // and 3 pixels from the seven passes, 9 in all. `rows` must hold a row for each y below the
  // height.
  struct Pass {
    int x0, y0, dx, dy;
  };
  const Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  // Whole bytes only: 16-bit RGBA gives 4 * 16 / 8 = 8, but 4-bit grey would give 0.
  const int pixelBytes = Channels(parts.colourType) * parts.bitDepth / 8;
  std::string out;
  for (const Pass& pass : passes) {
    // Without this, a pass with no columns would still write a filter byte for each of its rows. A
    // pass with no rows needs no check, as its loop never runs.
    if (pass.x0 >= parts.width) continue;
    for (int y = pass.y0; y < parts.height; y += pass.dy) {
      out += '\0';
      for (int x = pass.x0; x < parts.width; x += pass.dx) {
        out += parts.rows[static_cast<std::size_t>(y)].substr(static_cast<std::size_t>(x * pixelBytes),
                                                              static_cast<std::size_t>(pixelBytes));
      }
    }
  }
  return out;
}

}  // namespace

std::string Compress(const std::string& raw, std::size_t zerosAfter) {
  z_stream stream{};
  if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit failed");
  std::string out;
  char buffer[64 * 1024];
  // Feeds `bytes` in; Z_FINISH ends the stream.
  const auto feed = [&](const char* bytes, std::size_t size, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    stream.avail_in = static_cast<uInt>(size);
    int result = Z_OK;
    // A full buffer means more output may be waiting, so deflate is called again. Z_FINISH also
    // has to be repeated until the result is no longer Z_OK, or the stream would lack its end.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      result = deflate(&stream, flush);
      out.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result == Z_OK));
  };
  feed(raw.data(), raw.size(), Z_NO_FLUSH);
  // One block of at most 1 MiB is fed again and again, so a huge count needs little memory: 2.5
  // MiB goes in as 1, 1 and 0.5.
  const std::string zeros(std::min<std::size_t>(zerosAfter, 1 << 20), '\0');
  for (std::size_t left = zerosAfter; left > 0; left -= std::min(left, zeros.size()))
    feed(zeros.data(), std::min(left, zeros.size()), Z_NO_FLUSH);
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&stream);
  return out;
}

PngParts Parts(int width, int height, int bitDepth, PngColourType colourType, std::vector<std::string> rows,
               std::string palette, std::string transparency) {
  PngParts parts;
  parts.width = width;
  parts.height = height;
  parts.bitDepth = bitDepth;
  parts.colourType = colourType;
  parts.rows = std::move(rows);
  parts.palette = std::move(palette);
  parts.transparency = std::move(transparency);
  return parts;
}

std::string Be16(unsigned value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }

// The high half comes first: 0x00010203 becomes the bytes 00 01 02 03.
std::string Be32(unsigned value) { return Be16(value >> 16) + Be16(value & 0xFFFF); }

// The length counts `data` alone, while the CRC covers the type as well. An empty chunk is
// therefore 12 bytes long.
std::string Chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return Be32(static_cast<unsigned>(data.size())) + body + Be32(static_cast<unsigned>(crc));
}

std::string PngSignature() { return "\x89PNG\r\n\x1a\n"; }

std::string IhdrData(unsigned width, unsigned height, int bitDepth, PngColourType colourType, bool interlaced) {
  return Be32(width) + Be32(height) + static_cast<char>(bitDepth) + static_cast<char>(colourType) + '\0' + '\0' +
         static_cast<char>(interlaced ? 1 : 0);
}

std::string EncodePng(const PngParts& parts) {
  std::string png = PngSignature();
  png += Chunk("IHDR", IhdrData(static_cast<unsigned>(parts.width), static_cast<unsigned>(parts.height), parts.bitDepth,
                                parts.colourType, parts.interlaced));
  // PNG requires the palette before the transparency, and both before the image data.
  if (!parts.palette.empty()) png += Chunk("PLTE", parts.palette);
  if (!parts.transparency.empty()) png += Chunk("tRNS", parts.transparency);
  png += Chunk("IDAT", Compress(parts.interlaced ? Adam7Rows(parts) : FilteredRows(parts.rows), parts.zerosAfterRows));
  png += Chunk("IEND", "");
  return png;
}

RgbaImage MakeImage(int width, int height, std::vector<std::uint32_t> pixels, bool hasAlpha) {
  RgbaImage image;
  image.width = width;
  image.height = height;
  image.pixels = std::move(pixels);
  image.hasAlpha = hasAlpha;
  return image;
}

RgbaImage Numbered(int width, int height) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < height; ++y) {
    // x and y get one byte each, so pixel (3, 2) is 0xFF000302. From y = 256 on values repeat: (0,
    // 256) would equal (1, 0).
    for (int x = 0; x < width; ++x) pixels.push_back(0xFF000000u | static_cast<std::uint32_t>(x) << 8 | y);
  }
  return MakeImage(width, height, std::move(pixels));
}

}  // namespace sv::testing
