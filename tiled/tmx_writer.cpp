// The TMX and TSX text, written directly: the layout is fixed, and Tiled's
// own writer is the one to match (its attribute order, one space of indent
// a level, CSV rows one a line).
#include "tiled/tmx_writer.h"

#include <algorithm>
#include <cstdio>

#include "tiled/tiled_layout.h"

namespace sv {

namespace {

// Turns a stage into the text of a map, and writes the tileset that the map refers to by file
// name. StageMapSize settles the grid first, and WriteStageTmx fills it twice through AppendCsv:
// once with the black tile, once with the stage's bytes. A byte's gid is its value plus kFirstGid,
// which ties the map to the tile ids WriteStageTsx lists, so the two must change together.
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* kVersion = "version=\"1.8\" tiledversion=\"1.8.2\"";

std::string Attribute(const char* name, long long value) {
  return std::string(" ") + name + "=\"" + std::to_string(value) + "\"";
}

// Goes through the input byte by byte and never over its own output, so the '&' of an entity it
// has added is not escaped again.
std::string EscapeXml(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Rows of gids, `gidAt(x, y)`, each row on its own line ending in a comma
// but the last.
template <typename GidAt>
void AppendCsv(std::string& out, const MapSize& size, GidAt gidAt) {
  out += "  <data encoding=\"csv\">\n";
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      out += std::to_string(gidAt(x, y));
      // The comma is left out only after the last gid of all, not at the end of each row: 2 x 2
      // cells come out as "1,2," and "3,4".
      if (x + 1 < size.width || y + 1 < size.height) out += ',';
    }
    out += '\n';
  }
  out += "</data>\n";
}

// `name` goes in unescaped, so it must hold no XML markup characters; both callers pass fixed
// names.
std::string LayerStart(int id, const char* name, const MapSize& size, bool locked) {
  return std::string(" <layer") + Attribute("id", id) + " name=\"" + name + "\"" + Attribute("width", size.width) +
         Attribute("height", size.height) + (locked ? " locked=\"1\"" : "") + ">\n";
}

}  // namespace

bool StageMapSize(const StageLines& stage, MapSize& size, std::string& error) {
  std::size_t longest = 0;
  for (const std::string& line : stage.lines) longest = std::max(longest, line.size());
  const auto width = std::max<long long>(static_cast<long long>(longest), kMinMapWidth);
  const auto height = std::max<long long>(static_cast<long long>(stage.lines.size()), kMinMapHeight);
  // The total can refuse what the two sides allow: at the least width, 32, the cell limit of
  // 1048576 is reached at 32768 lines, half of kMaxLines.
  if (width > kMaxLineCells || height > kMaxLines || width * height > kMaxCells) {
    error = "too large for a map: " + std::to_string(width) + " x " + std::to_string(height) + " cells (at most " +
            std::to_string(kMaxLineCells) + " a line, " + std::to_string(kMaxCells) + " in all)";
    return false;
  }
  size = {static_cast<int>(width), static_cast<int>(height)};
  return true;
}

std::string WriteStageTmx(const StageLines& stage) {
  MapSize size;
  std::string error;
  // The result is not looked at: for a stage past the limits `size` would stay 0 x 0 and both
  // layers would come out without cells.
  StageMapSize(stage, size, error);
  std::string out = kXmlDeclaration;
  out += std::string("<map ") + kVersion + " orientation=\"orthogonal\" renderorder=\"right-down\"" +
         Attribute("width", size.width) + Attribute("height", size.height) + Attribute("tilewidth", kTilePixels) +
         Attribute("tileheight", kTilePixels) + " infinite=\"0\" nextlayerid=\"3\" nextobjectid=\"1\">\n";
  out += " <properties>\n";
  out += std::string("  <property name=\"finalCrLf\" type=\"bool\" value=\"") + (stage.finalCrLf ? "true" : "false") +
         "\"/>\n";
  // Three lines are padded to 12 rows, and an empty line looks just like padding in the grid; this
  // count tells them apart.
  out += "  <property name=\"lineCount\" type=\"int\" value=\"" + std::to_string(stage.lines.size()) + "\"/>\n";
  out += " </properties>\n";
  out += std::string(" <tileset") + Attribute("firstgid", kFirstGid) + " source=\"" + kTilesetFile + "\"/>\n";

  out += LayerStart(1, "background", size, true);
  AppendCsv(out, size, [](int, int) { return kFirstGid + kBlackTile; });
  out += " </layer>\n";
  out += LayerStart(2, kStageLayerName, size, false);
  AppendCsv(out, size, [&stage](int x, int y) -> std::uint32_t {
    // Gid 0 is an empty cell: it pads below the last line and, further down, past the end of a
    // short one.
    if (static_cast<std::size_t>(y) >= stage.lines.size()) return 0;
    const std::string& line = stage.lines[y];
    if (static_cast<std::size_t>(x) >= line.size()) return 0;
    // Where char is signed, byte 0xFF without the cast would be -1 and give gid 0, an empty cell.
    // With it the gids run from 1 to 256, and 'A' (65) is 66.
    return kFirstGid + static_cast<unsigned char>(line[x]);
  });
  out += " </layer>\n";
  out += "</map>\n";
  return out;
}

std::string TileCharName(unsigned char byte) {
  if (byte == ' ') return "space";
  if (byte > ' ' && byte < 0x7F) return std::string(1, static_cast<char>(byte));
  // Room for four characters, as in "0x7F", and the terminating null.
  char hex[5];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  return hex;
}

std::string WriteStageTsx() {
  std::string out = kXmlDeclaration;
  out += std::string("<tileset ") + kVersion + " name=\"" + kTilesetName + "\"" + Attribute("tilewidth", kTilePixels) +
         Attribute("tileheight", kTilePixels) + Attribute("tilecount", kTileCount) +
         Attribute("columns", kTilesetColumns) + ">\n";
  out += std::string(" <image source=\"") + kTilesetImageFile + "\"" +
         Attribute("width", kTilesetColumns * kTilePixels) + Attribute("height", kTilesetRows * kTilePixels) + "/>\n";
  for (int byte = 0; byte < kBlackTile; ++byte) {
    // The tiles that show the viewer's sprites need no name.
    if (byte >= '1' && byte <= '3') continue;
    out += " <tile id=\"" + std::to_string(byte) + "\">\n";
    out += "  <properties>\n";
    // Escaping is needed because '&', '<', '>' and '"' are themselves among the names.
    out += "   <property name=\"char\" value=\"" + EscapeXml(TileCharName(static_cast<unsigned char>(byte))) + "\"/>\n";
    out += "  </properties>\n";
    out += " </tile>\n";
  }
  out += "</tileset>\n";
  return out;
}

}  // namespace sv
