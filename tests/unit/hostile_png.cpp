/*
 * Makes faulty PNG byte strings, either by changing one byte of a given file or by joining chunks
 * from the fixture helpers.
 */
#include "hostile_png.h"

#include <cstdint>
#include <stdexcept>

#include "image_fixtures.h"

namespace sv::testing {

std::string WithIdatCrcBroken(std::string png) {
  const std::size_t type = png.find("IDAT");
  if (type == std::string::npos || type < 4) throw std::invalid_argument("no IDAT chunk");
  std::uint32_t length = 0;
  // The four bytes before the type hold the data length, high byte first: 00 00 01 02 gives 258.
  for (std::size_t i = type - 4; i < type; ++i) length = length << 8 | static_cast<unsigned char>(png[i]);
  char& crcByte = png.at(type + 4 + length);
  // XOR with a nonzero value changes the byte whatever it was.
  crcByte = static_cast<char>(crcByte ^ 0x5A);
  return png;
}

std::string ClaimingSize(unsigned width, unsigned height) {
  return PngSignature() + Chunk("IHDR", IhdrData(width, height, 8, kRgba, false)) +
         Chunk("IDAT", std::string("\x78\x9C\x63\x00\x00", 5)) + Chunk("IEND", "");
}

}  // namespace sv::testing
