#include "tests/support/hostile_png.h"

#include <cstdint>
#include <stdexcept>

#include "tests/support/image_fixtures.h"

namespace sv::testing {

std::string WithIdatCrcBroken(std::string png) {
  const std::size_t type = png.find("IDAT");
  if (type == std::string::npos || type < 4) throw std::invalid_argument("no IDAT chunk");
  std::uint32_t length = 0;
  for (std::size_t i = type - 4; i < type; ++i) length = length << 8 | static_cast<unsigned char>(png[i]);
  char& crcByte = png.at(type + 4 + length);
  crcByte = static_cast<char>(crcByte ^ 0x5A);
  return png;
}

std::string ClaimingSize(unsigned width, unsigned height) {
  return PngSignature() + Chunk("IHDR", IhdrData(width, height, 8, kRgba, false)) +
         Chunk("IDAT", std::string("\x78\x9C\x63\x00\x00", 5)) + Chunk("IEND", "");
}

namespace {

const std::string kZero(1, '\0');

std::string CompressedZeros(std::size_t count) { return Compress(std::string(count, '\0')); }

// An ICC header of a display profile in RGB with an XYZ connection space,
// D50 white and no tags, claiming `size` bytes in all.
std::string IccHeader(std::size_t size) {
  std::string header = Be32(static_cast<unsigned>(size)) + std::string(4, '\0') + Be32(0x02100000) + "mntrRGB XYZ " +
                       std::string(12, '\0') + "acsp";
  header += std::string(64 - header.size(), '\0');                             // platform, flags, device: none
  header += Be32(0) + Be32(0x0000F6D6) + Be32(0x00010000) + Be32(0x0000D32D);  // intent, D50
  header += std::string(128 - header.size(), '\0');                            // creator, id, reserved
  return header + Be32(0);                                                     // tag count
}

}  // namespace

std::string CompressedTextChunk(std::size_t inflatedBytes) {
  // keyword, its end, compression method 0
  return Chunk("zTXt", "Comment" + kZero + kZero + CompressedZeros(inflatedBytes));
}

std::string CompressedInternationalTextChunk(std::size_t inflatedBytes) {
  // keyword, its end, compressed, method 0, empty language tag and
  // translated keyword
  return Chunk("iTXt", "Comment" + kZero + '\x01' + kZero + kZero + kZero + CompressedZeros(inflatedBytes));
}

std::string IccProfileChunk(std::size_t inflatedBytes) {
  const std::string header = IccHeader(inflatedBytes);
  const std::string profile = header + std::string(inflatedBytes - header.size(), '\0');
  return Chunk("iCCP", "Profile" + kZero + kZero + Compress(profile));
}

std::string PlainTextChunk(std::size_t bytes) { return Chunk("tEXt", "Comment" + kZero + std::string(bytes - 8, 'x')); }

std::string SuggestedPaletteChunk(std::size_t bytes) {
  // name, its end, sample depth 8, then entries of R, G, B, A, frequency
  // (6 bytes each)
  const std::size_t entries = (bytes - 6) / 6;
  return Chunk("sPLT", "Suggest" + kZero + '\x08' + std::string(entries * 6, '\x11'));
}

std::string ExifChunk(std::size_t bytes) { return Chunk("eXIf", "MM" + kZero + '*' + std::string(bytes - 4, '\0')); }

std::string PrivateChunk(std::size_t bytes) { return Chunk("prVt", std::string(bytes, '\x5A')); }

std::string WithChunksAfterHeader(std::string png, const std::string& chunks) {
  const std::size_t afterHeader = PngSignature().size() + 8 + 13 + 4;  // IHDR: length, type, data, CRC
  if (png.size() < afterHeader || png.compare(12, 4, "IHDR") != 0) throw std::invalid_argument("no IHDR chunk");
  return png.insert(afterHeader, chunks);
}

std::string WithChunksBeforeEnd(std::string png, const std::string& chunks) {
  if (png.size() < 12 || png.compare(png.size() - 8, 4, "IEND") != 0) throw std::invalid_argument("no IEND chunk");
  return png.insert(png.size() - 12, chunks);  // IEND: length, type, CRC
}

std::string Repeated(const std::string& chunk, int count) {
  std::string out;
  out.reserve(chunk.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += chunk;
  return out;
}

}  // namespace sv::testing
