// Reading Tiled's JSON map format through nlohmann-json's SAX parser, never
// as a whole tree: a first walk over the text checks it and finds the stage
// layer and the ranges of the parts read; each part is then walked again
// on its own. Tiled writes the keys of an object in alphabetical order (a
// layer's data before its name and encoding), so the text is walked more
// than once instead of held. Memory is that of the stage layer's cells;
// the walks together read each byte at most four times.
#include "tiled/json_reader.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <limits>
#include <optional>

#include "tiled/tiled_layout.h"

namespace sv {

namespace {

using Json = nlohmann::json;

// Tiled's maps nest a few levels per group layer.
constexpr std::size_t kMaxDepth = 64;
// A value of a refusal is shown as JSON only up to this size.
constexpr std::size_t kMaxShownValueBytes = 1024;

// The parser keeps every byte since its last string, number or literal
// for its messages, so a long run of brackets, commas and white space
// alone would grow that copy without bound. Tiled writes no such run.
constexpr std::size_t kMaxRunWithoutValue = 1 << 14;

// How far the parser has read, and the run it is in.
struct ReadState {
  const char* furthest = nullptr;
  const char* end = nullptr;
  const char* stoppedAt = nullptr;  // past the byte that made a run too long
  std::size_t run = 0;
  bool inString = false;
  bool escaped = false;
  bool runTooLong = false;

  // Notes byte `c`, read; false when it ends a run that is too long.
  bool Read(char c) {
    if (inString) {
      inString = escaped || c != '"';
      escaped = !escaped && c == '\\';
      return true;
    }
    if (c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
      inString = c == '"';
      run = 0;
      return true;
    }
    runTooLong = ++run > kMaxRunWithoutValue;
    return !runTooLong;
  }
};

// Walks the text a character at a time for the parser, noting how far it
// has read, so that an event can be placed in the text. A run too long
// ends the text there for the parser.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  ReadState* state = nullptr;

  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    if (state->Read(*at)) {
      ++at;
    } else {
      state->stoppedAt = at + 1;
      at = state->end;
    }
    state->furthest = at;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
};

// A stretch of the text: a container value, '{' or '[' to its end.
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// One event of a walk, where it is: how many containers enclose it, its
// key in an object (empty in an array), and the offset just past the last
// byte the parser read for it (the line of that byte is its line).
struct Place {
  std::size_t depth = 0;
  std::string_view key;
  std::size_t readTo = 0;
};

class JsonText;

// The SAX events of one walk, with their places. A walk stops when a hook
// returns false.
class JsonWalk : public nlohmann::json_sax<Json> {
 public:
  explicit JsonWalk(const JsonText& text);

  bool null() override { return Scalar(Json()); }
  bool boolean(bool value) override { return Scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return Scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Scalar(Json(value)); }
  bool string(string_t& value) override { return Scalar(Json(std::move(value))); }
  bool binary(binary_t&) override { return Scalar(Json()); }
  bool start_object(std::size_t) override { return Open(false); }
  bool start_array(std::size_t) override { return Open(true); }
  bool key(string_t& name) override {
    frames_.back().key = std::move(name);
    return true;
  }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override;

  // The refusal that stopped the walk, if one did.
  std::optional<MapError> error;

 protected:
  virtual bool OnScalar(const Place&, const Json&) { return true; }
  virtual bool OnOpen(const Place&, bool /*array*/) { return true; }
  virtual bool OnClose(const Place&, bool /*array*/, Range) { return true; }
  // Stops the walk with a refusal.
  bool Refuse(MapError refusal) {
    error = std::move(refusal);
    return false;
  }

  const JsonText& text_;

 private:
  friend class JsonText;
  struct Frame {
    std::string key;
    std::size_t begin = 0;
    bool array = false;
  };

  Place Here() const;
  bool Scalar(const Json& value) { return OnScalar(Here(), value); }
  bool Open(bool array);
  bool Close();

  std::vector<Frame> frames_;
  ReadState read_;
};

class JsonText {
 public:
  explicit JsonText(std::string_view text) : text_(text) {}

  // Walks the whole text, or one container value in it.
  bool Walk(JsonWalk& walk) const { return Walk(walk, {0, text_.size()}); }
  bool Walk(JsonWalk& walk, Range range) const {
    walk.read_ = {text_.data() + range.begin, text_.data() + range.end};
    return Json::sax_parse(CountingIterator{text_.data() + range.begin, &walk.read_},
                           CountingIterator{text_.data() + range.end, &walk.read_}, &walk);
  }
  std::size_t Offset(const char* at) const { return static_cast<std::size_t>(at - text_.data()); }
  // The line of the last byte read before `readTo`.
  int LineOf(std::size_t readTo) const { return LineAt(text_, readTo > 0 ? readTo - 1 : 0, 1); }
  int LineOf(Range range) const { return LineAt(text_, range.begin, 1); }
  int LineAtByte(std::size_t at) const { return LineAt(text_, at, 1); }
  std::string_view Bytes(Range range) const { return text_.substr(range.begin, range.end - range.begin); }

 private:
  std::string_view text_;
};

JsonWalk::JsonWalk(const JsonText& text) : text_(text) { frames_.reserve(kMaxDepth + 2); }

Place JsonWalk::Here() const {
  Place place{frames_.size(), {}, text_.Offset(read_.furthest)};
  if (!frames_.empty() && !frames_.back().array) place.key = frames_.back().key;
  return place;
}

bool JsonWalk::Open(bool array) {
  const Place place = Here();
  if (frames_.size() > kMaxDepth) return Refuse({text_.LineOf(place.readTo), "values nested too deep"});
  if (!OnOpen(place, array)) return false;
  // The place's key is the parent's: taken before the new frame.
  frames_.push_back({{}, place.readTo - 1, array});
  return true;
}

bool JsonWalk::Close() {
  const Range range{frames_.back().begin, text_.Offset(read_.furthest)};
  const bool array = frames_.back().array;
  frames_.pop_back();
  return OnClose(Here(), array, range);
}

bool JsonWalk::parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
  if (read_.runTooLong)
    return Refuse({text_.LineOf(text_.Offset(read_.stoppedAt)),
                   "more than " + std::to_string(kMaxRunWithoutValue) +
                       " bytes of brackets, commas and white space without a value: not a Tiled map"});
  // The library's message names the place; the line is said already.
  std::string cause = e.what();
  cause.erase(0, cause.find("] ") == std::string::npos ? 0 : cause.find("] ") + 2);
  if (cause.starts_with("parse error") && cause.find(": ") != std::string::npos) cause.erase(0, cause.find(": ") + 2);
  return Refuse({text_.LineOf(position), "not well-formed JSON: " + cause});
}

// A member that may be absent: a number, a string, or any value. (Its
// implicit move is nlohmann-json's, noexcept; clang-tidy reads through it.)
struct Field {  // NOLINT(bugprone-exception-escape)
  bool present = false;
  Json scalar;  // null for a container
  std::optional<Range> container;
  std::size_t readTo = 0;
  std::size_t elements = 0;  // of an array

  // Where its line is found (only when something is refused: finding it
  // reads the text up to there).
  std::size_t LineByte() const { return container ? container->begin : (readTo > 0 ? readTo - 1 : 0); }
  int Line(const JsonText& text) const { return text.LineAtByte(LineByte()); }
  // The value as JSON text, as a refusal shows it.
  std::string Shown(const JsonText& text) const {
    if (!container) return scalar.dump();
    const std::string_view bytes = text.Bytes(*container);
    if (bytes.size() > kMaxShownValueBytes) return std::string(bytes.substr(0, 20)) + "...";
    return Json::parse(bytes).dump();
  }
  bool IsArray(const JsonText& text) const { return container && text.Bytes(*container).front() == '['; }
  std::string_view String() const {
    return scalar.is_string() ? std::string_view(scalar.get_ref<const std::string&>()) : std::string_view();
  }
};

// The members named in `keys` of the objects at one depth of a walk, kept
// as Fields; a repeated key keeps its last value, as a parse into a tree
// would. An array member's direct elements are counted.
class Members {
 public:
  Members(std::initializer_list<const char*> keys, std::size_t depth)
      : keys_(keys), depth_(depth), fields_(keys_.size() + 1) {}

  void Clear() {
    for (Field& field : fields_) field = {};
    counting_ = nullptr;
  }
  const Field& operator[](std::string_view key) const { return fields_[Index(key)]; }

  void Scalar(const Place& place, const Json& value) {
    if (place.depth == depth_ + 2 && counting_) ++counting_->elements;
    if (place.depth != depth_ + 1) return;
    counting_ = nullptr;
    if (Field* field = Find(place.key)) *field = {true, value, std::nullopt, place.readTo, 0};
  }
  void Open(const Place& place) {
    if (place.depth == depth_ + 2 && counting_) ++counting_->elements;
    if (place.depth != depth_ + 1) return;
    counting_ = Find(place.key);
    if (counting_) *counting_ = {true, Json(), std::nullopt, place.readTo, 0};
  }
  void Close(const Place& place, Range range) {
    if (place.depth != depth_ + 1) return;
    if (Field* field = Find(place.key)) field->container = range;
    counting_ = nullptr;
  }

 private:
  std::size_t Index(std::string_view key) const {
    for (std::size_t i = 0; i < keys_.size(); ++i)
      if (key == keys_[i]) return i;
    return keys_.size();
  }
  Field* Find(std::string_view key) {
    const std::size_t i = Index(key);
    return i == keys_.size() ? nullptr : &fields_[i];
  }

  std::vector<const char*> keys_;
  std::size_t depth_;
  std::vector<Field> fields_;  // one past the keys: an empty one
  Field* counting_ = nullptr;
};

// Fills `members` with those of the object walked.
class ObjectWalk final : public JsonWalk {
 public:
  ObjectWalk(const JsonText& text, Members& members) : JsonWalk(text), members_(members) {}

 private:
  bool OnScalar(const Place& place, const Json& value) override {
    members_.Scalar(place, value);
    return true;
  }
  bool OnOpen(const Place& place, bool) override {
    members_.Open(place);
    return true;
  }
  bool OnClose(const Place& place, bool, Range range) override {
    members_.Close(place, range);
    return true;
  }

  Members& members_;
};

// The first walk: the text is JSON within the depth limit, a map object;
// its members read later, and the stage layer: the first tile layer named
// `stage` in the map's layers or a group's, depth first.
class MapWalk final : public JsonWalk {
 public:
  explicit MapWalk(const JsonText& text) : JsonWalk(text) {}

  Members map{{"height", "infinite", "layers", "properties", "tilesets"}, 0};
  bool isObject = false;
  std::optional<Range> stageLayer;

 private:
  enum class Role { Other, Map, LayerList, Layer };
  struct Frame {
    Role role = Role::Other;
    std::string type;
    std::string name;
    std::optional<Range> found;  // in its layers (or, for a layer, itself)
  };

  bool OnScalar(const Place& place, const Json& value) override {
    map.Scalar(place, value);
    if (place.depth == 0) return true;
    Frame& parent = roles_.back();
    if (parent.role == Role::Layer) {
      const std::string text = value.is_string() ? value.get<std::string>() : "";
      if (place.key == "type") parent.type = text;
      if (place.key == "name") parent.name = text;
    }
    if (IsLayerList(parent, place)) parent.found.reset();
    return true;
  }
  bool OnOpen(const Place& place, bool array) override {
    map.Open(place);
    Role role = place.depth == 0 && !array ? Role::Map : Role::Other;
    if (place.depth > 0) {
      Frame& parent = roles_.back();
      if (parent.role == Role::Layer && (place.key == "type" || place.key == "name"))
        (place.key == "type" ? parent.type : parent.name).clear();
      if (IsLayerList(parent, place)) {
        parent.found.reset();
        if (array) role = Role::LayerList;
      }
      if (parent.role == Role::LayerList && !array) role = Role::Layer;
    }
    isObject = isObject || role == Role::Map;
    roles_.push_back({role, {}, {}, {}});
    return true;
  }
  bool OnClose(const Place& place, bool, Range range) override {
    map.Close(place, range);
    Frame closed = std::move(roles_.back());
    roles_.pop_back();
    if (closed.role == Role::Map) stageLayer = closed.found;
    if (closed.role != Role::Layer) return true;
    if (closed.type == "tilelayer" && closed.name == kStageLayerName)
      closed.found = range;
    else if (closed.type != "group")
      closed.found.reset();
    // The list's owner: the map or a group.
    Frame& owner = roles_[roles_.size() - 2];
    if (!owner.found) owner.found = closed.found;
    return true;
  }
  static bool IsLayerList(const Frame& parent, const Place& place) {
    return (parent.role == Role::Map || parent.role == Role::Layer) && place.key == "layers";
  }

  std::vector<Frame> roles_;
};

// Calls `each` with the members of every element of an array, objects or
// not (an element that is no object has none).
template <typename Each>
class ElementWalk final : public JsonWalk {
 public:
  ElementWalk(const JsonText& text, std::initializer_list<const char*> keys, Each each)
      : JsonWalk(text), members_(keys, 1), each_(std::move(each)) {}

 private:
  bool OnScalar(const Place& place, const Json& value) override {
    members_.Scalar(place, value);
    return place.depth != 1 || Element(place.readTo, {});
  }
  bool OnOpen(const Place& place, bool) override {
    if (place.depth == 1) members_.Clear();
    members_.Open(place);
    return true;
  }
  bool OnClose(const Place& place, bool, Range range) override {
    members_.Close(place, range);
    return place.depth != 1 || Element(range.begin + 1, range);
  }
  bool Element(std::size_t readTo, std::optional<Range> range) {
    if (!range) members_.Clear();
    const Field element{true, Json(), range, readTo, 0};
    std::optional<MapError> refusal = each_(members_, element);
    if (!refusal) return true;
    return Refuse(std::move(*refusal));
  }

  Members members_;
  Each each_;
};

template <typename Each>
std::optional<MapError> ForEachElement(const JsonText& text, Range array, std::initializer_list<const char*> keys,
                                       Each each) {
  ElementWalk<Each> walk(text, keys, std::move(each));
  text.Walk(walk, array);
  return walk.error;
}

// The gids of an array of layer data, each with the offset that places it.
class DataWalk final : public JsonWalk {
 public:
  DataWalk(const JsonText& text, StageCells& cells, std::uint32_t id) : JsonWalk(text), cells_(cells), id_(id) {}

 private:
  bool OnScalar(const Place& place, const Json& value) override {
    if (place.depth != 1) return true;
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      return NotATile(text_.LineOf(place.readTo), value.dump());
    MapError refusal;
    if (!cells_.AddCell(id_, index_++, value.get<std::uint32_t>(), static_cast<std::uint32_t>(place.readTo), refusal))
      return Refuse(std::move(refusal));
    return true;
  }
  bool OnClose(const Place& place, bool, Range range) override {
    if (place.depth != 1) return true;
    const Field element{true, Json(), range, range.end, 0};
    return NotATile(text_.LineOf(range), element.Shown(text_));
  }
  bool NotATile(int line, const std::string& shown) {
    return Refuse({line, "layer data holds " + shown + ", not a tile number"});
  }

  StageCells& cells_;
  std::uint32_t id_;
  long long index_ = 0;
};

class JsonMapReader {
 public:
  JsonMapReader(std::string_view bytes, MapError& error) : text_(bytes), error_(error) {}

  bool Read(StageLines& stage);

 private:
  bool Fail(int line, std::string message) {
    error_ = {line, std::move(message)};
    return false;
  }
  bool Fail(const std::optional<MapError>& refusal) {
    if (refusal) error_ = *refusal;
    return !refusal;
  }
  bool Number(const Field& field, const char* key, long long& value);
  bool ReadProperties(const Field& list, LineProperties& properties);
  bool ReadTilesets(const Field& list, TilesetRange& range);
  bool ReadBlock(const Members& holder, const Field& holderField, CellBlock block, StageCells& cells);
  bool ReadLayer(bool infinite, Range layer, StageCells& cells);

  JsonText text_;
  MapError& error_;
  Members layer_{{"width", "height", "encoding", "compression", "data", "chunks"}, 0};
};

bool JsonMapReader::Number(const Field& field, const char* key, long long& value) {
  value = 0;
  if (!field.present) return true;
  if (field.scalar.is_number_integer()) {
    value = field.scalar.get<long long>();
    return true;
  }
  return Fail(field.Line(text_), std::string(key) + " is not a whole number");
}

bool JsonMapReader::ReadProperties(const Field& list, LineProperties& properties) {
  if (!list.IsArray(text_)) return true;
  return Fail(ForEachElement(text_, *list.container, {"name", "value"},
                             [this, &properties](const Members& p, const Field&) -> std::optional<MapError> {
                               const Field& value = p["value"];
                               if (!value.present) return std::nullopt;
                               const std::string text =
                                   value.scalar.is_string() ? std::string(value.String()) : value.Shown(text_);
                               MapError error;
                               if (ReadLineProperty(p["name"].String(), text, 0, properties, error))
                                 return std::nullopt;
                               return MapError{value.Line(text_), error.message};
                             }));
}

bool JsonMapReader::ReadTilesets(const Field& list, TilesetRange& range) {
  StageTilesetFinder finder;
  if (list.IsArray(text_) &&
      !Fail(ForEachElement(text_, *list.container, {"firstgid", "source", "name"},
                           [this, &finder](const Members& t, const Field&) -> std::optional<MapError> {
                             TilesetEntry entry;
                             if (!Number(t["firstgid"], "firstgid", entry.firstGid)) return error_;
                             entry.source = t["source"].String();
                             entry.name = t["name"].String();
                             finder.Add(entry);
                             return std::nullopt;
                           })))
    return false;
  MapError error;
  return finder.Finish(range, error) || Fail(list.Line(text_), error.message);
}

bool JsonMapReader::ReadBlock(const Members& holder, const Field& holderField, CellBlock block, StageCells& cells) {
  const Field& data = holder["data"];
  const std::string_view encoding = layer_["encoding"].String();
  const bool base64 = encoding == "base64";
  if (!encoding.empty() && encoding != "csv" && !base64)
    return Fail(layer_["encoding"].Line(text_), "unknown layer data encoding '" + ShownText(encoding) + "'");
  if (!data.present || (base64 ? !data.scalar.is_string() : !data.IsArray(text_)))
    return Fail((data.present ? data : holderField).Line(text_),
                base64 ? "base64 layer data is not a string" : "layer data is not an array");

  const JsonText& text = text_;
  if (base64)
    block.lineOf = [&text, dataByte = data.LineByte()](std::uint32_t) { return text.LineAtByte(dataByte); };
  else
    block.lineOf = [&text](std::uint32_t at) { return text.LineOf(at); };
  std::uint32_t id = 0;
  if (!cells.AddBlock(std::move(block), 0, id, error_)) return Fail(holderField.Line(text_), error_.message);
  if (base64) {
    const std::string_view compressionName = layer_["compression"].String();
    const std::optional<Compression> compression = CompressionNamed(compressionName);
    if (!compression)
      return Fail(layer_["compression"].Line(text_),
                  "unknown layer data compression '" + ShownText(compressionName) + "'");
    if (AddBase64Cells(cells, id, data.String(), *compression, 0, error_)) return true;
    return Fail(data.Line(text_), error_.message);
  }
  if (static_cast<long long>(data.elements) != cells.BlockCells(id))
    return Fail(data.Line(text_), "layer data of the wrong size: " + std::to_string(data.elements) +
                                      " cells where the layer has " + std::to_string(cells.BlockCells(id)));
  DataWalk walk(text_, cells, id);
  text_.Walk(walk, *data.container);
  return Fail(walk.error);
}

bool JsonMapReader::ReadLayer(bool infinite, Range layer, StageCells& cells) {
  ObjectWalk walk(text_, layer_);
  text_.Walk(walk, layer);
  const Field layerField{true, Json(), layer, layer.end, 0};
  if (!infinite) {
    CellBlock block;
    if (!Number(layer_["width"], "width", block.width) || !Number(layer_["height"], "height", block.height))
      return false;
    return ReadBlock(layer_, layerField, std::move(block), cells);
  }
  const Field& chunks = layer_["chunks"];
  if (!chunks.IsArray(text_)) return true;
  return Fail(ForEachElement(text_, *chunks.container, {"x", "y", "width", "height", "data"},
                             [this, &cells](const Members& chunk, const Field& element) -> std::optional<MapError> {
                               CellBlock block;
                               if (!Number(chunk["x"], "x", block.left) || !Number(chunk["y"], "y", block.top) ||
                                   !Number(chunk["width"], "width", block.width) ||
                                   !Number(chunk["height"], "height", block.height) ||
                                   !ReadBlock(chunk, element, std::move(block), cells))
                                 return error_;
                               return std::nullopt;
                             }));
}

bool JsonMapReader::Read(StageLines& stage) {
  MapWalk walk(text_);
  if (!text_.Walk(walk)) return Fail(walk.error);
  if (!walk.isObject || !walk.map["layers"].present) return Fail(1, "not a Tiled map: no layers");
  LineProperties properties;
  TilesetRange tileset;
  long long height = 0;
  if (!ReadProperties(walk.map["properties"], properties) || !ReadTilesets(walk.map["tilesets"], tileset) ||
      !Number(walk.map["height"], "height", height))
    return false;
  if (!walk.stageLayer)
    return Fail(walk.map["layers"].Line(text_), std::string("no tile layer named '") + kStageLayerName + "'");
  const Json& infinite = walk.map["infinite"].scalar;
  StageCells cells(tileset);
  return ReadLayer(infinite.is_boolean() && infinite.get<bool>(), *walk.stageLayer, cells) &&
         cells.Finish(properties, height, stage, error_);
}

}  // namespace

bool ReadStageJson(std::string_view bytes, StageLines& stage, MapError& error) {
  return JsonMapReader(bytes, error).Read(stage);
}

}  // namespace sv
