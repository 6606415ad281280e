/*
 * Builds map texts and the encoded layer data that goes into them. Words turns gids into bytes,
 * Zlib may pack those, and Base64 makes them text that can stand in a map given to Tmx or Json.
 */
#include <zlib.h>

#include <stdexcept>
#include <vector>

#include "tests/tiled/map_fixtures.h"

namespace sv::testing {

// `tilesets` brings its own line ends, so each line beyond one moves the layer down.
std::string Tmx(const std::string& data, const std::string& tilesets, const std::string& mapSize,
                const std::string& layerName, const std::string& layerSize) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<map version=\"1.8\" orientation=\"orthogonal\" renderorder=\"right-down\" " +
         mapSize + " tilewidth=\"25\" tileheight=\"25\">\n" + tilesets + " <layer id=\"2\" name=\"" + layerName +
         "\" " + layerSize + ">\n  " + data + "\n </layer>\n</map>\n";
}

// Empty `data` drops the key and the comma before it, which keeps the JSON valid when the cells
// are in chunks.
std::string Json(const std::string& data, const std::string& layerFields, bool infinite, const std::string& layerName) {
  return std::string("{\"height\":2, \"width\":4, \"tilewidth\":25, \"tileheight\":25, \"infinite\":") +
         (infinite ? "true" : "false") + ",\n" +
         " \"tilesets\":[{\"firstgid\":1, \"source\":\"stagetiles.tsx\"}],\n"
         " \"layers\":[\n"
         "  {\"type\":\"tilelayer\", \"name\":\"" +
         layerName + "\", \"width\":4, \"height\":2" + layerFields + (data.empty() ? "" : ",") + "\n" +
         (data.empty() ? "" : "   \"data\":" + data) +
         "\n"
         "  }]}\n";
}

std::string Base64(const std::string& bytes) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned word = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) word |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) word |= static_cast<unsigned char>(bytes[i + 2]);
    // A group with n bytes left gives n + 1 digits and then padding: one byte gives two digits and
    // "==".
    for (std::size_t k = 0; k < 4; ++k) text += i + k <= bytes.size() ? kDigits[(word >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

std::string Zlib(const std::string& bytes) {
  // The most that compress can need; it then sets `size` to the length really used.
  uLongf size = compressBound(bytes.size());
  std::string packed(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
               bytes.size()) != Z_OK)
    throw std::runtime_error("compress failed");
  // Cuts off the unused zero bytes, which would otherwise follow the stream.
  packed.resize(size);
  return packed;
}

std::string Words(const std::vector<unsigned>& gids) {
  std::string bytes;
  // Lowest byte first: 50 becomes 32 00 00 00 in hex.
  for (const unsigned gid : gids)
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(gid >> shift);
  return bytes;
}

}  // namespace sv::testing
