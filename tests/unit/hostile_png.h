// Broken PNG files as a viewer may meet them: a chunk whose CRC does not
// match, a header that claims an absurd size.
#pragma once

#include <string>

namespace sv::testing {

// `png` with one byte of its first IDAT chunk's CRC changed.
std::string WithIdatCrcBroken(std::string png);

// A well-formed RGBA header claiming width x height, a scrap of image data
// and the end chunk.
std::string ClaimingSize(unsigned width, unsigned height);

}  // namespace sv::testing
