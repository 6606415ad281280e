// The wording is the click's, which editors' error lists read back.
#include "stage/cell_text.h"

#include <string_view>

namespace sv {

namespace {

// A character as a click shows it: printable ASCII as it is, anything else
// (a CR, a Shift-JIS pair's bytes) as \xHH, and ' and \ escaped.
std::string Quoted(std::string_view bytes) {
  std::string text = "'";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\'' || c == '\\') {
      text += '\\';
      text += c;
    } else if (b >= 0x20 && b < 0x7F) {
      text += c;
    } else {
      constexpr const char* kHex = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[b >> 4];
      text += kHex[b & 0xF];
    }
  }
  return text + "'";
}

std::string Characters(int n) { return std::to_string(n) + (n == 1 ? " character" : " characters"); }

}  // namespace

std::string CellName(int row, int column) {
  return "row " + std::to_string(row) + ", column " + std::to_string(column);
}

CellText DescribeCell(const CellMap& cells, const StageFile& stage, int row, int column) {
  const CellPlace place = cells.PlaceOfCell(row, column);
  CellText text{place.at, {}};
  if (place.source == CellSource::Byte) {
    text.at = cells.Lines().At(place.characterStart);
    text.what = Quoted(
        std::string_view(stage.file.bytes)
            .substr(static_cast<std::size_t>(place.characterStart), static_cast<std::size_t>(place.characterBytes)));
  } else if (place.source == CellSource::PastRowEnd) {
    text.what = "past the end of row " + std::to_string(row) + " (" + Characters(place.rowLength) + ")";
  } else {
    text.what = "past the end of the file: row " + std::to_string(row) + " was not read";
  }
  return text;
}

}  // namespace sv
