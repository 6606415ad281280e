// Reading a TMX map through tinyxml2, which gives each element its line
// and refuses nesting past its depth limit. tinyxml2 builds the whole
// document and checks each attribute's name against those before it, so
// the elements and attributes are counted first, before it parses: their
// bounds keep its time and memory to those of the largest stage layer.
#include "tiled/tmx_reader.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "tiled/tiled_layout.h"

namespace sv {

namespace {

using tinyxml2::XMLElement;

// A <tile> element a cell of the largest layer, and room for the rest of a
// map; a few attributes more than Tiled's elements have (at most 20).
constexpr long long kMaxElements = kMaxCells + 65536;
constexpr int kMaxAttributes = 64;

// Counts start tags and the attributes in each as tinyxml2 would see them:
// comments, CDATA, declarations and end tags hold none, and a quoted value
// may hold anything but its quote.
class XmlBounds {
 public:
  explicit XmlBounds(std::string_view text) : text_(text) {}

  // Jumps from one '<' to the next and steps over each construct whole, so that a '<' inside a
  // comment or a quoted value is not taken for an element. Returns true at the end of the text,
  // even if the last construct is never closed: the parser judges that.
  bool Check(MapError& error) {
    long long elements = 0;
    while (at_ < text_.size()) {
      const std::size_t open = text_.find('<', at_);
      Advance(open == std::string_view::npos ? text_.size() : open);
      if (at_ == text_.size()) break;
      const std::string_view rest = text_.substr(at_);
      // The order of these tests matters: "<!" also begins "<!--" and "<![CDATA[", and tried first
      // it would end a comment at its first '>'.
      if (rest.starts_with("<!--")) {
        SkipPast("-->");
      } else if (rest.starts_with("<![CDATA[")) {
        SkipPast("]]>");
      } else if (rest.starts_with("<?")) {
        SkipPast("?>");
      } else if (rest.starts_with("<!") || rest.starts_with("</")) {
        SkipPast(">");
      } else if (++elements > kMaxElements) {
        error = {line_, "more than " + std::to_string(kMaxElements) + " elements, more than a stage map has"};
        return false;
      } else if (!CheckStartTag(error)) {
        return false;
      }
    }
    return true;
  }

 private:
  // Entered with at_ on the '<', left with at_ on the closing '>' or at the end of the text.
  // Attributes are counted by their '=' outside quotes: <a b="x=y" c='>'> has two, and neither the
  // inner '=' nor the quoted '>' misleads the scan.
  bool CheckStartTag(MapError& error) {
    // Kept before the scan moves line_, so that a tag spread over several lines is refused on the
    // line where it starts.
    const int line = line_;
    const std::size_t nameEnd = std::min(text_.find_first_of(" \t\r\n/>", at_ + 1), text_.size());
    const std::string name = ShownText(text_.substr(at_ + 1, std::min<std::size_t>(nameEnd - at_ - 1, 40)));
    int attributes = 0;
    Advance(at_ + 1);
    while (at_ < text_.size() && text_[at_] != '>') {
      const char c = text_[at_];
      if (c == '"' || c == '\'') {
        // The opening quote is passed first, or SkipPast would find that one and stop inside the
        // value.
        Advance(at_ + 1);
        SkipPast(std::string_view(&c, 1));
        continue;
      }
      if (c == '=' && ++attributes > kMaxAttributes) {
        error = {line, "<" + name + "> has more than " + std::to_string(kMaxAttributes) + " attributes"};
        return false;
      }
      Advance(at_ + 1);
    }
    return true;
  }
  // Lands just after `end`, or at the end of the text when it is not found, which also ends the
  // loop in Check.
  void SkipPast(std::string_view end) {
    const std::size_t found = text_.find(end, at_);
    Advance(found == std::string_view::npos ? text_.size() : found + end.size());
  }
  // Every move of at_ goes through here, so each line feed is counted once and line_ stays the
  // line of at_. `to` must not lie before at_.
  void Advance(std::size_t to) {
    line_ += static_cast<int>(std::count(text_.begin() + static_cast<std::ptrdiff_t>(at_),
                                         text_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
    at_ = to;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
};

// An absent attribute and an empty one both read as "". The view points into the document and is
// good only as long as the document is.
std::string_view Attr(const XMLElement& element, const char* name) {
  const char* value = element.Attribute(name);
  return value ? value : "";
}

// An absent or empty attribute gives 0 and succeeds, so callers cannot tell it from a written 0.
// Otherwise the whole text must be one decimal number that fits: "-16" is taken, while "12px",
// "+3" and " 3" are refused.
bool ReadNumber(const XMLElement& element, const char* name, long long& value, MapError& error) {
  value = 0;
  const std::string_view text = Attr(element, name);
  if (text.empty()) return true;
  const auto [stop, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure == std::errc() && stop == text.data() + text.size()) return true;
  error = {element.GetLineNum(),
           std::string(element.Name()) + " " + name + " '" + ShownText(text) + "' is not a whole number"};
  return false;
}

// Looks only at the map's own first <properties>, not at those of its layers or tilesets, and
// stops at the first property ReadLineProperty refuses.
bool ReadProperties(const XMLElement& map, LineProperties& properties, MapError& error) {
  const XMLElement* list = map.FirstChildElement("properties");
  for (const XMLElement* p = list ? list->FirstChildElement("property") : nullptr; p;
       p = p->NextSiblingElement("property")) {
    if (!ReadLineProperty(Attr(*p, "name"), Attr(*p, "value"), p->GetLineNum(), properties, error)) return false;
  }
  return true;
}

// Entries are gathered in document order and judged together afterwards, since where the stage's
// range ends depends on the other tilesets' firstgids too.
bool ReadTilesets(const XMLElement& map, TilesetRange& range, MapError& error) {
  std::vector<TilesetEntry> entries;
  for (const XMLElement* t = map.FirstChildElement("tileset"); t; t = t->NextSiblingElement("tileset")) {
    long long firstGid = 0;
    if (!ReadNumber(*t, "firstgid", firstGid, error)) return false;
    entries.push_back({firstGid, std::string(Attr(*t, "source")), std::string(Attr(*t, "name")), t->GetLineNum()});
  }
  return FindStageTileset(entries, range, error);
}

// The first tile layer named `stage`, in a group too.
const XMLElement* FindStageLayer(const XMLElement& parent) {
  // Goes depth first in document order, so a match inside an earlier group wins over a later layer
  // outside it. The parser's nesting limit also bounds this recursion.
  for (const XMLElement* e = parent.FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (std::strcmp(e->Name(), "layer") == 0 && Attr(*e, "name") == kStageLayerName) return e;
    if (std::strcmp(e->Name(), "group") == 0)
      if (const XMLElement* inner = FindStageLayer(*e)) return inner;
  }
  return nullptr;
}

// The text of a <data> or <chunk>, and the line it starts on.
std::string_view TextOf(const XMLElement& element, int& line) {
  // The element's own line stands when there is no text to find one for.
  line = element.GetLineNum();
  const tinyxml2::XMLNode* child = element.FirstChild();
  // Only the first child counts: if an element or a comment comes first, the text is taken as
  // empty.
  const tinyxml2::XMLText* text = child ? child->ToText() : nullptr;
  if (!text) return {};
  // tinyxml2 gives the line of the text's first character that is not
  // white space.
  const std::string_view value = text->Value();
  const std::size_t first = std::min(value.find_first_not_of(" \t\r\n"), value.size());
  line = text->GetLineNum() - static_cast<int>(std::count(value.begin(), value.begin() + first, '\n'));
  return value;
}

struct Encoding {
  bool csv = false;
  bool base64 = false;  // neither: <tile> elements
  Compression compression = Compression::None;
};

bool ReadEncoding(const XMLElement& data, Encoding& encoding, MapError& error) {
  const std::string_view name = Attr(data, "encoding");
  encoding.csv = name == "csv";
  encoding.base64 = name == "base64";
  if (!name.empty() && !encoding.csv && !encoding.base64) {
    error = {data.GetLineNum(), "unknown layer data encoding '" + ShownText(name) + "'"};
    return false;
  }
  // Compression is looked at for base64 alone; with CSV or <tile> elements the attribute is
  // ignored, whatever it says.
  if (!encoding.base64) return true;
  const std::optional<Compression> compression = CompressionNamed(Attr(data, "compression"));
  if (!compression) {
    error = {data.GetLineNum(), "unknown layer data compression '" + ShownText(Attr(data, "compression")) + "'"};
    return false;
  }
  encoding.compression = *compression;
  return true;
}

// The cells of one <data> or <chunk>, `block` placed and sized.
bool ReadBlock(const XMLElement& element, const Encoding& encoding, CellBlock block, StageCells& cells,
               MapError& error) {
  int line = 0;
  const std::string_view text = TextOf(element, line);
  // Base64 is refused as a whole, on the line where it starts.
  const int base64Line = LineAt(text, text.find_first_not_of(" \t\r\n"), line);
  // What `at` means depends on the encoding: an offset into the text for CSV, the line itself for
  // <tile> elements, and nothing for base64. The CSV finder holds a view of the document's text,
  // so the document must outlive `cells`.
  if (encoding.csv)
    block.lineOf = [text, line](std::uint32_t at) { return LineAt(text, at, line); };
  else if (encoding.base64)
    block.lineOf = [base64Line](std::uint32_t) { return base64Line; };
  else
    block.lineOf = [](std::uint32_t at) { return static_cast<int>(at); };
  std::uint32_t id = 0;
  if (!cells.AddBlock(std::move(block), element.GetLineNum(), id, error)) return false;
  if (encoding.csv) return AddCsvCells(cells, id, text, line, error);
  if (encoding.base64) return AddBase64Cells(cells, id, text, encoding.compression, base64Line, error);

  long long index = 0;
  for (const XMLElement* tile = element.FirstChildElement("tile"); tile; tile = tile->NextSiblingElement("tile")) {
    const std::string_view gidText = Attr(*tile, "gid");
    // A <tile> without a gid is an empty cell, the same as gid 0.
    const std::optional<std::uint32_t> gid = gidText.empty() ? 0u : ParseGid(gidText);
    if (!gid) {
      error = {tile->GetLineNum(), "tile gid '" + ShownText(gidText) + "' is not a tile number"};
      return false;
    }
    // Tested before the cell is added, so AddCell gets only indexes below the block's count: a
    // block of 4 cells refuses its fifth <tile> here, and too few are caught after the loop.
    if (index == cells.BlockCells(id)) {
      error = {tile->GetLineNum(), "layer data of the wrong size: more <tile> elements than the layer's " +
                                       std::to_string(cells.BlockCells(id)) + " cells"};
      return false;
    }
    if (!cells.AddCell(id, index++, *gid, static_cast<std::uint32_t>(tile->GetLineNum()), error)) return false;
  }
  if (index != cells.BlockCells(id)) {
    error = {element.GetLineNum(), "layer data of the wrong size: " + std::to_string(index) +
                                       " <tile> elements where the layer has " + std::to_string(cells.BlockCells(id)) +
                                       " cells"};
    return false;
  }
  return true;
}

bool ReadBlockSize(const XMLElement& element, CellBlock& block, MapError& error) {
  return ReadNumber(element, "x", block.left, error) && ReadNumber(element, "y", block.top, error) &&
         ReadNumber(element, "width", block.width, error) && ReadNumber(element, "height", block.height, error);
}

// A finite map has one block, placed at 0, 0 and sized by the layer's attributes. An infinite one
// has a block for each <chunk>, with its own place and size, but all share the encoding given on
// <data>.
bool ReadLayer(const XMLElement& layer, bool infinite, StageCells& cells, MapError& error) {
  const XMLElement* data = layer.FirstChildElement("data");
  if (!data) {
    error = {layer.GetLineNum(), "the stage layer has no <data>"};
    return false;
  }
  Encoding encoding;
  if (!ReadEncoding(*data, encoding, error)) return false;
  if (!infinite) {
    CellBlock block;
    if (!ReadNumber(layer, "width", block.width, error) || !ReadNumber(layer, "height", block.height, error))
      return false;
    return ReadBlock(*data, encoding, std::move(block), cells, error);
  }
  for (const XMLElement* chunk = data->FirstChildElement("chunk"); chunk; chunk = chunk->NextSiblingElement("chunk")) {
    CellBlock block;
    if (!ReadBlockSize(*chunk, block, error) || !ReadBlock(*chunk, encoding, std::move(block), cells, error))
      return false;
  }
  return true;
}

}  // namespace

// Counts, parses, then reads what the cells depend on before the cells themselves: StageCells
// needs the tileset's range from the start, and Finish needs the properties and the height. The
// first failure ends the read with `error` set.
bool ReadStageTmx(std::string_view bytes, StageLines& stage, MapError& error) {
  if (!XmlBounds(bytes).Check(error)) return false;
  tinyxml2::XMLDocument document;
  if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
    const bool tooDeep = document.ErrorID() == tinyxml2::XML_ELEMENT_DEPTH_EXCEEDED;
    error = {std::max(document.ErrorLineNum(), 1),
             tooDeep ? "elements nested too deep" : std::string("not well-formed XML (") + document.ErrorName() + ")"};
    return false;
  }
  const XMLElement* map = document.RootElement();
  if (!map || std::strcmp(map->Name(), "map") != 0) {
    error = {map ? map->GetLineNum() : 1, "not a Tiled map: no <map> element"};
    return false;
  }
  LineProperties properties;
  TilesetRange tileset;
  long long height = 0;
  if (!ReadProperties(*map, properties, error) || !ReadTilesets(*map, tileset, error) ||
      !ReadNumber(*map, "height", height, error))
    return false;
  const XMLElement* layer = FindStageLayer(*map);
  if (!layer) {
    error = {map->GetLineNum(), std::string("no tile layer named '") + kStageLayerName + "'"};
    return false;
  }
  StageCells cells(tileset);
  return ReadLayer(*layer, Attr(*map, "infinite") == "1", cells, error) &&
         cells.Finish(properties, height, stage, error);
}

}  // namespace sv
