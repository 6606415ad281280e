// Reading Tiled's JSON map format through nlohmann-json. Its values carry no
// line, so a refusal finds the line of the value it is about by reading the
// text again up to that value (a path of keys and indexes).
#include "tiled/json_reader.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <limits>

#include "tiled/tiled_layout.h"

namespace sv {

namespace {

using Json = nlohmann::json;
using JsonPath = std::vector<std::string>;

// Tiled's maps nest a few levels per group layer.
constexpr std::size_t kMaxDepth = 64;

// Walks the text a character at a time for the parser, noting how far it
// has read, so that an event can be placed on a line.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  const char** furthest = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    *furthest = ++at;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
};

class JsonText {
 public:
  explicit JsonText(std::string_view text) : text_(text), furthest_(text.data()) {}

  CountingIterator Begin() { return {text_.data(), &furthest_}; }
  CountingIterator End() { return {text_.data() + text_.size(), &furthest_}; }
  // The line of the last character read.
  int LineReached() const {
    const auto read = static_cast<std::size_t>(furthest_ - text_.data());
    return LineAt(text_, read > 0 ? read - 1 : 0, 1);
  }
  int LineAtByte(std::size_t at) const { return LineAt(text_, at, 1); }
  int LineOf(const JsonPath& path);

 private:
  std::string_view text_;
  const char* furthest_;
};

// Stops at the value at `target` and notes its line.
class PathFinder final : public nlohmann::json_sax<Json> {
 public:
  PathFinder(const JsonPath& target, JsonText& text) : target_(target), text_(text) {}

  int line = 1;

  bool null() override { return Scalar(); }
  bool boolean(bool) override { return Scalar(); }
  bool number_integer(number_integer_t) override { return Scalar(); }
  bool number_unsigned(number_unsigned_t) override { return Scalar(); }
  bool number_float(number_float_t, const string_t&) override { return Scalar(); }
  bool string(string_t&) override { return Scalar(); }
  bool binary(binary_t&) override { return Scalar(); }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool key(string_t& name) override {
    frames_.back().key = name;
    return true;
  }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  struct Frame {
    bool array = false;
    long long index = 0;
    std::string key;
  };

  bool AtTarget() const {
    if (frames_.size() != target_.size()) return false;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const Frame& f = frames_[i];
      if ((f.array ? std::to_string(f.index) : f.key) != target_[i]) return false;
    }
    return true;
  }
  // false ends the walk: the value is found.
  bool Visit() {
    if (!AtTarget()) return true;
    line = text_.LineReached();
    return false;
  }
  bool Scalar() {
    if (!Visit()) return false;
    Next();
    return true;
  }
  bool Open(bool array) {
    if (!Visit()) return false;
    frames_.push_back({array, 0, {}});
    return true;
  }
  bool Close() {
    frames_.pop_back();
    Next();
    return true;
  }
  void Next() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
  }

  const JsonPath& target_;
  JsonText& text_;
  std::vector<Frame> frames_;
};

int JsonText::LineOf(const JsonPath& path) {
  PathFinder finder(path, *this);
  Json::sax_parse(Begin(), End(), &finder);
  return finder.line;
}

JsonPath Child(JsonPath path, const std::string& token) {
  path.push_back(token);
  return path;
}

const Json* Member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string_view StringMember(const Json& object, const char* key) {
  const Json* value = Member(object, key);
  return value && value->is_string() ? std::string_view(value->get_ref<const std::string&>()) : std::string_view();
}

class JsonMapReader {
 public:
  JsonMapReader(std::string_view bytes, MapError& error) : text_(bytes), error_(error) {}

  bool Read(StageLines& stage);

 private:
  bool Fail(const JsonPath& path, std::string message) {
    error_ = {text_.LineOf(path), std::move(message)};
    return false;
  }
  bool Parse();
  bool Number(const Json& object, const JsonPath& path, const char* key, long long& value);
  bool ReadProperties(LineProperties& properties);
  bool ReadTilesets(TilesetRange& range);
  bool FindLayer(const Json& parent, const JsonPath& path);
  bool ReadBlock(const Json& holder, const JsonPath& path, CellBlock block, StageCells& cells);
  bool ReadLayer(StageCells& cells);

  JsonText text_;
  MapError& error_;
  Json map_;
  const Json* layer_ = nullptr;
  JsonPath layerPath_;
};

bool JsonMapReader::Parse() {
  const auto limitDepth = [](int depth, Json::parse_event_t, Json&) {
    if (static_cast<std::size_t>(depth) > kMaxDepth) throw std::length_error("too deep");
    return true;
  };
  try {
    map_ = Json::parse(text_.Begin(), text_.End(), limitDepth);
  } catch (const Json::parse_error& e) {
    // The library's message names the place; the line is said already.
    const std::string what = e.what();
    const std::size_t cause = what.find(": ");
    error_ = {text_.LineAtByte(e.byte > 0 ? e.byte - 1 : 0),
              "not well-formed JSON" + (cause == std::string::npos ? "" : what.substr(cause))};
    return false;
  } catch (const std::length_error&) {
    error_ = {text_.LineReached(), "values nested too deep"};
    return false;
  }
  if (map_.is_object() && Member(map_, "layers")) return true;
  error_ = {1, "not a Tiled map: no layers"};
  return false;
}

bool JsonMapReader::Number(const Json& object, const JsonPath& path, const char* key, long long& value) {
  value = 0;
  const Json* member = Member(object, key);
  if (!member) return true;
  if (member->is_number_integer()) {
    value = member->get<long long>();
    return true;
  }
  return Fail(Child(path, key), std::string(key) + " is not a whole number");
}

bool JsonMapReader::ReadProperties(LineProperties& properties) {
  const Json* list = Member(map_, "properties");
  if (!list || !list->is_array()) return true;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& p = (*list)[i];
    const Json* value = Member(p, "value");
    if (!value) continue;
    const std::string text = value->is_string() ? value->get<std::string>() : value->dump();
    MapError error;
    if (!ReadLineProperty(StringMember(p, "name"), text, 0, properties, error))
      return Fail({"properties", std::to_string(i), "value"}, error.message);
  }
  return true;
}

bool JsonMapReader::ReadTilesets(TilesetRange& range) {
  const Json* list = Member(map_, "tilesets");
  std::vector<TilesetEntry> entries;
  for (std::size_t i = 0; list && list->is_array() && i < list->size(); ++i) {
    const JsonPath path{"tilesets", std::to_string(i)};
    TilesetEntry entry;
    if (!Number((*list)[i], path, "firstgid", entry.firstGid)) return false;
    entry.source = StringMember((*list)[i], "source");
    entry.name = StringMember((*list)[i], "name");
    entries.push_back(std::move(entry));
  }
  MapError error;
  return FindStageTileset(entries, range, error) || Fail({"tilesets"}, error.message);
}

bool JsonMapReader::FindLayer(const Json& parent, const JsonPath& path) {
  const Json* layers = Member(parent, "layers");
  for (std::size_t i = 0; layers && layers->is_array() && i < layers->size(); ++i) {
    const Json& layer = (*layers)[i];
    const JsonPath here = Child(Child(path, "layers"), std::to_string(i));
    const std::string_view type = StringMember(layer, "type");
    if (type == "tilelayer" && StringMember(layer, "name") == kStageLayerName) {
      layer_ = &layer;
      layerPath_ = here;
      return true;
    }
    if (type == "group" && FindLayer(layer, here)) return true;
  }
  return false;
}

bool JsonMapReader::ReadBlock(const Json& holder, const JsonPath& path, CellBlock block, StageCells& cells) {
  const Json* data = Member(holder, "data");
  const JsonPath dataPath = Child(path, "data");
  const std::string_view encoding = StringMember(*layer_, "encoding");
  const bool base64 = encoding == "base64";
  if (!encoding.empty() && encoding != "csv" && !base64)
    return Fail(Child(layerPath_, "encoding"), "unknown layer data encoding '" + std::string(encoding) + "'");
  if (!data || (base64 ? !data->is_string() : !data->is_array()))
    return Fail(data ? dataPath : path, base64 ? "base64 layer data is not a string" : "layer data is not an array");

  block.lineOf = [this, dataPath, base64](std::uint32_t at) {
    return text_.LineOf(base64 ? dataPath : Child(dataPath, std::to_string(at)));
  };
  std::uint32_t id = 0;
  if (!cells.AddBlock(std::move(block), 0, id, error_)) return Fail(path, error_.message);
  if (base64) {
    const std::optional<Compression> compression = CompressionNamed(StringMember(*layer_, "compression"));
    if (!compression)
      return Fail(Child(layerPath_, "compression"),
                  "unknown layer data compression '" + std::string(StringMember(*layer_, "compression")) + "'");
    if (AddBase64Cells(cells, id, data->get_ref<const std::string&>(), *compression, 0, error_)) return true;
    return Fail(dataPath, error_.message);
  }
  if (static_cast<long long>(data->size()) != cells.BlockCells(id))
    return Fail(dataPath, "layer data of the wrong size: " + std::to_string(data->size()) +
                              " cells where the layer has " + std::to_string(cells.BlockCells(id)));
  for (std::size_t i = 0; i < data->size(); ++i) {
    const Json& value = (*data)[i];
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      return Fail(Child(dataPath, std::to_string(i)), "layer data holds " + value.dump() + ", not a tile number");
    if (!cells.AddCell(id, static_cast<long long>(i), value.get<std::uint32_t>(), static_cast<std::uint32_t>(i),
                       error_))
      return false;
  }
  return true;
}

bool JsonMapReader::ReadLayer(StageCells& cells) {
  const Json* infinite = Member(map_, "infinite");
  if (!(infinite && infinite->is_boolean() && infinite->get<bool>())) {
    CellBlock block;
    if (!Number(*layer_, layerPath_, "width", block.width) || !Number(*layer_, layerPath_, "height", block.height))
      return false;
    return ReadBlock(*layer_, layerPath_, std::move(block), cells);
  }
  const Json* chunks = Member(*layer_, "chunks");
  for (std::size_t i = 0; chunks && chunks->is_array() && i < chunks->size(); ++i) {
    const Json& chunk = (*chunks)[i];
    const JsonPath path = Child(Child(layerPath_, "chunks"), std::to_string(i));
    CellBlock block;
    if (!Number(chunk, path, "x", block.left) || !Number(chunk, path, "y", block.top) ||
        !Number(chunk, path, "width", block.width) || !Number(chunk, path, "height", block.height) ||
        !ReadBlock(chunk, path, std::move(block), cells))
      return false;
  }
  return true;
}

bool JsonMapReader::Read(StageLines& stage) {
  LineProperties properties;
  TilesetRange tileset;
  long long height = 0;
  if (!Parse() || !ReadProperties(properties) || !ReadTilesets(tileset) || !Number(map_, {}, "height", height))
    return false;
  if (!FindLayer(map_, {})) return Fail({"layers"}, std::string("no tile layer named '") + kStageLayerName + "'");
  StageCells cells(tileset);
  return ReadLayer(cells) && cells.Finish(properties, height, stage, error_);
}

}  // namespace

bool ReadStageJson(std::string_view bytes, StageLines& stage, MapError& error) {
  return JsonMapReader(bytes, error).Read(stage);
}

}  // namespace sv
