// A picture saved as a PNG file, the one safe way files are written: for
// make_media and the tests' golden pictures and screenshots.
#pragma once

#include <string>

#include "platform/png_image.h"

namespace sv {

// Encodes `image` and writes it whole to `path` or not at all. False with
// one line in `error`: "cannot write PATH: reason", or "cannot encode PATH:
// reason" for an image that cannot be encoded.
bool WritePngFile(const std::string& path, const RgbaImage& image, std::string& error);

}  // namespace sv
