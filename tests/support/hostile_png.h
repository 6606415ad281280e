// Broken PNG files as a viewer may meet them: a chunk whose CRC does not
// match, a header that claims an absurd size, ancillary chunks that cost
// far more to read than they weigh.
#pragma once

#include <cstddef>
#include <string>

namespace sv::testing {

// `png` with one byte of its first IDAT chunk's CRC changed.
std::string WithIdatCrcBroken(std::string png);

// A well-formed RGBA header claiming width x height, a scrap of image data
// and the end chunk.
std::string ClaimingSize(unsigned width, unsigned height);

// Ancillary chunks whose contents inflate to `inflatedBytes` of zeros: a
// compressed Latin-1 text (zTXt), a compressed international text (iTXt),
// an ICC profile (iCCP) whose header claims that size for an RGB image.
std::string CompressedTextChunk(std::size_t inflatedBytes);
std::string CompressedInternationalTextChunk(std::size_t inflatedBytes);
std::string IccProfileChunk(std::size_t inflatedBytes);

// Uncompressed ancillary chunks of `bytes` bytes: a text (tEXt), a suggested
// palette (sPLT), EXIF data (eXIf), and a private chunk no decoder knows.
std::string PlainTextChunk(std::size_t bytes);
std::string SuggestedPaletteChunk(std::size_t bytes);
std::string ExifChunk(std::size_t bytes);
std::string PrivateChunk(std::size_t bytes);

// `png` with `chunks` put in right after its header, or right before its
// end chunk (after the image data).
std::string WithChunksAfterHeader(std::string png, const std::string& chunks);
std::string WithChunksBeforeEnd(std::string png, const std::string& chunks);

// `count` copies of `chunk`.
std::string Repeated(const std::string& chunk, int count);

}  // namespace sv::testing
