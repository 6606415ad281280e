// Encoding, then the output file.
#include "tools/png_file.h"

#include "platform/output_file.h"

namespace sv {

// Encodes the picture in memory first, so a picture that cannot be encoded fails before the output
// file is touched.
bool WritePngFile(const std::string& path, const RgbaImage& image, std::string& error) {
  std::string png;
  std::string reason;
  if (!EncodePng(image, png, reason)) {
    error = "cannot encode " + path + ": " + reason;
    return false;
  }
  return WriteWholeFile(path, png, error);
}

}  // namespace sv
