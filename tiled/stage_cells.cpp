// A layer's cells checked against what the text can hold, and the layer
// data codecs: base64, zlib, gzip and zstd (through their libraries), CSV.
// Decompression stops one byte past the size the layer needs, so a small
// hostile file cannot make a large buffer.
#include "tiled/stage_cells.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>

#include "tiled/tiled_layout.h"

namespace sv {

namespace {

// Any of these top four bits in a gid makes AddCell refuse the cell. As a plain number the
// constant also caps the stage tileset's range in StageTilesetFinder::Finish, so its end always
// fits in 32 bits.
constexpr std::uint32_t kFlipBits = 0xF0000000u;
// zstd's window: a layer is at most kMaxCells words, so a frame that asks
// for more is not one Tiled wrote.
constexpr int kZstdWindowLogMax = 23;
// A cell is four bytes, so the 8388608-byte window covers 2097152 cells. Raising kMaxCells past
// that stops the build here until the window is raised too.
static_assert((1ll << kZstdWindowLogMax) >= kMaxCells * 4);

// The buffer is exactly "0x", eight digits and the terminating null.
std::string Hex(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns -1 for anything outside the alphabet. That includes '=', which DecodeBase64 handles
// before calling this.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict base64 but for whitespace: '=' only as the last one or two of a
// group of four that ends the text.
bool DecodeBase64(std::string_view text, std::string& bytes) {
  // Four 6-bit values are gathered here, then written out as three bytes. It works across
  // whitespace, since a skipped character leaves the group as it is.
  std::array<int, 4> group{};
  int filled = 0;
  int padding = 0;
  for (const char c : text) {
    if (IsSpace(c)) continue;
    if (padding > 0 && c != '=') return false;
    if (c == '=') {
      // One character carries only 6 bits, less than a byte, so padding can start no earlier than
      // the third place of a group.
      if (filled < 2) return false;
      ++padding;
      group[filled++] = 0;
    } else {
      const int value = Base64Value(c);
      if (value < 0) return false;
      group[filled++] = value;
    }
    if (filled < 4) continue;
    // "TWFu" gives 19, 22, 5, 46, which pack into 0x4D616E, the bytes "Man". With padding, "TQ=="
    // packs to 0x4D0000 and passes, while "TR==" packs to 0x4D1000 and is refused because its low
    // 16 bits are not zero.
    const std::uint32_t word = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
    // The bits the padding drops are zero, so that one text stands for the bytes.
    if ((word & ((1u << (8 * padding)) - 1)) != 0) return false;
    const std::array<char, 3> out{static_cast<char>(word >> 16), static_cast<char>(word >> 8), static_cast<char>(word)};
    bytes.append(out.data(), 3 - padding);
    filled = 0;
    // From here another '=' fails the filled < 2 test, and any other character except whitespace
    // fails the padding test at the top of the loop.
    if (padding > 0) padding = 3;  // nothing may follow
  }
  // One to three leftover characters are refused, so unpadded text fails. Empty text succeeds with
  // no bytes.
  return filled == 0;
}

// Releases zlib's state on every return path of Inflate. After a failed inflateInit2 the state is
// null, and inflateEnd then merely returns an error code.
struct InflateStream {
  z_stream stream{};
  ~InflateStream() { inflateEnd(&stream); }
};

// zlib or gzip: the output stops at `limit` bytes.
bool Inflate(std::string_view data, int windowBits, std::size_t limit, std::string& out) {
  InflateStream z;
  if (inflateInit2(&z.stream, windowBits) != Z_OK) return false;
  out.resize(limit);
  // zlib's next_in is not const by default, though inflate only reads through it.
  z.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.stream.avail_in = static_cast<uInt>(data.size());
  z.stream.next_out = reinterpret_cast<Bytef*>(out.data());
  z.stream.avail_out = static_cast<uInt>(limit);
  // One call is enough, because the whole input and the whole output buffer are already in place.
  const int status = inflate(&z.stream, Z_FINISH);
  out.resize(limit - z.stream.avail_out);
  // Z_BUF_ERROR with room left: the data ended early. A full buffer is
  // too much data, which the size check below reports.
  return status == Z_STREAM_END || (status == Z_BUF_ERROR && z.stream.avail_out == 0);
}

bool Unzstd(std::string_view data, std::size_t limit, std::string& out) {
  const std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!context || ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, kZstdWindowLogMax)))
    return false;
  out.resize(limit);
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  ZSTD_outBuffer output{out.data(), limit, 0};
  // Starts nonzero so that empty input, which never enters the loop, is not taken for a finished
  // frame.
  std::size_t left = 1;
  while (in.pos < in.size && output.pos < output.size) {
    left = ZSTD_decompressStream(context.get(), &output, &in);
    if (ZSTD_isError(left)) return false;
  }
  out.resize(output.pos);
  // Zero means a frame was completed and fully flushed. A full buffer also passes, as in Inflate,
  // so that the caller can report too much data instead of corrupt data.
  return left == 0 || output.pos == limit;
}

bool Decompress(Compression compression, std::string_view data, std::size_t limit, std::string& out) {
  switch (compression) {
    case Compression::None:
      // Cut at the limit like the codecs' output, so the caller's size check works the same way
      // for uncompressed data.
      out = data.substr(0, limit);
      return true;
    case Compression::Zlib:
      return Inflate(data, MAX_WBITS, limit, out);
    case Compression::Gzip:
      // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of zlib
      // ones.
      return Inflate(data, MAX_WBITS + 16, limit, out);
    case Compression::Zstd:
      return Unzstd(data, limit, out);
  }
  return false;
}

// Used both to recognise a name in CompressionNamed and to word the error in AddBase64Cells, so
// the two cannot drift apart.
const char* CompressionName(Compression compression) {
  switch (compression) {
    case Compression::Zlib:
      return "zlib";
    case Compression::Gzip:
      return "gzip";
    case Compression::Zstd:
      return "zstd";
    default:
      return "";
  }
}

std::string WrongSize(long long cells, long long expected) {
  return "layer data of the wrong size: " + std::to_string(cells) + " cells where the layer has " +
         std::to_string(expected);
}

// Gives no actual count, because reading stops at the first excess and the real total is unknown.
std::string TooMuch(long long expected) {
  return "layer data of the wrong size: more than the layer's " + std::to_string(expected) + " cells";
}

}  // namespace

// Matching is exact and case-sensitive. An unknown name gives nullopt, which is distinct from
// Compression::None.
std::optional<Compression> CompressionNamed(std::string_view name) {
  if (name.empty()) return Compression::None;
  for (const Compression c : {Compression::Zlib, Compression::Gzip, Compression::Zstd})
    if (name == CompressionName(c)) return c;
  return std::nullopt;
}

// The whole text must be decimal digits that fit 32 bits: "+5", "5 " and "4294967296" all give
// nullopt. Callers trim whitespace first.
std::optional<std::uint32_t> ParseGid(std::string_view text) {
  std::uint32_t gid = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, gid);
  if (text.empty() || failure != std::errc() || stop != end) return std::nullopt;
  return gid;
}

// Escapes control bytes so that text from a map cannot break up an error message: byte 0x1B is
// shown as \x1B. Bytes from 0x80 up pass unchanged, which keeps UTF-8 intact.
std::string ShownText(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

int LineAt(std::string_view text, std::size_t at, int firstLine) {
  return firstLine + static_cast<int>(std::count(text.begin(), text.begin() + std::min(at, text.size()), '\n'));
}

bool AddBase64Cells(StageCells& cells, std::uint32_t id, std::string_view text, Compression compression, int line,
                    MapError& error) {
  std::string packed;
  if (!DecodeBase64(text, packed)) {
    error = {line, "corrupt base64 layer data"};
    return false;
  }
  const auto expected = static_cast<std::size_t>(cells.BlockCells(id)) * 4;
  std::string words;
  // One byte more than needed is enough to tell too much from just right: a 3-cell block expects
  // 12 bytes and the limit is 13.
  if (!Decompress(compression, packed, expected + 1, words)) {
    error = {line, std::string("corrupt ") + CompressionName(compression) + " layer data"};
    return false;
  }
  if (words.size() != expected) {
    error = {line, words.size() > expected ? TooMuch(cells.BlockCells(id))
                                           : WrongSize(static_cast<long long>(words.size() / 4), cells.BlockCells(id))};
    return false;
  }
  for (std::size_t i = 0; i < expected; i += 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(words.data() + i);
    // Gids are stored low byte first. The top byte is widened to unsigned before its shift, so it
    // cannot move into the sign bit of an int.
    const std::uint32_t gid = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    // The position is 0 because a decoded cell has no place of its own in the text.
    if (!cells.AddCell(id, static_cast<long long>(i / 4), gid, 0, error)) return false;
  }
  return true;
}

bool AddCsvCells(StageCells& cells, std::uint32_t id, std::string_view text, int line, MapError& error) {
  const long long expected = cells.BlockCells(id);
  long long index = 0;
  std::size_t start = 0;
  while (true) {
    // With no comma left, npos becomes the text's size, which marks the last token.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::size_t first = start;
    std::size_t last = comma;
    while (first < last && IsSpace(text[first])) ++first;
    while (last > first && IsSpace(text[last - 1])) --last;
    const bool lastToken = comma == text.size();
    // Nothing at all is an empty layer's data only when it has no cells.
    if (!(lastToken && index == 0 && first == last && expected == 0)) {
      // An empty token is refused, so a trailing comma as in "1,2," is an error.
      const std::optional<std::uint32_t> gid = ParseGid(text.substr(first, last - first));
      if (!gid) {
        error = {LineAt(text, first, line), "CSV layer data holds '" +
                                                ShownText(text.substr(first, std::min<std::size_t>(last - first, 20))) +
                                                "', not a tile number"};
        return false;
      }
      // Checked before AddCell, so no index outside the block gets there.
      if (index == expected) {
        error = {LineAt(text, first, line), TooMuch(expected)};
        return false;
      }
      if (!cells.AddCell(id, index++, *gid, static_cast<std::uint32_t>(first), error)) return false;
    }
    if (lastToken) break;
    start = comma + 1;
  }
  if (index != expected) {
    error = {LineAt(text, text.find_last_not_of(" \t\r\n"), line), WrongSize(index, expected)};
    return false;
  }
  return true;
}

namespace {

// A tileset with a source is known by the file name after the last slash, whatever its folder. One
// without a source is known by its name.
bool IsStageTileset(const TilesetEntry& t) {
  const std::size_t slash = t.source.rfind('/');
  const std::string file = slash == std::string::npos ? t.source : t.source.substr(slash + 1);
  return t.source.empty() ? t.name == kTilesetName : file == kTilesetFile;
}

}  // namespace

// Entries may come in any order. The range ends at firstGid + kTileCount or at the next higher
// firstgid, whichever is lower. Only the first stage tileset counts; a later one merely bounds the
// range like any other.
void StageTilesetFinder::Add(const TilesetEntry& entry) {
  if (stage_) {
    if (entry.firstGid > stage_->firstGid) end_ = std::min(end_, entry.firstGid);
    return;
  }
  if (!IsStageTileset(entry)) {
    // A firstgid below 2 can end no stage tileset's range.
    if (entry.firstGid > 1) earlier_.push_back(entry.firstGid);
    return;
  }
  stage_ = entry;
  end_ = entry.firstGid + kTileCount;
  for (const long long firstGid : earlier_)
    if (firstGid > entry.firstGid) end_ = std::min(end_, firstGid);
  earlier_ = {};
}

// With no stage tileset this succeeds and leaves `range` as the caller set it.
bool StageTilesetFinder::Finish(TilesetRange& range, MapError& error) const {
  if (!stage_) return true;
  if (stage_->firstGid < 1 || stage_->firstGid > kFlipBits - kTileCount) {
    error = {stage_->line, "tileset firstgid " + std::to_string(stage_->firstGid) + " is out of range"};
    return false;
  }
  range = {static_cast<std::uint32_t>(stage_->firstGid), static_cast<std::uint32_t>(end_)};
  return true;
}

bool FindStageTileset(const std::vector<TilesetEntry>& tilesets, TilesetRange& range, MapError& error) {
  StageTilesetFinder finder;
  for (const TilesetEntry& t : tilesets) finder.Add(t);
  return finder.Finish(range, error);
}

// Properties with other names are accepted and ignored. If a name is repeated, the last value
// wins.
bool ReadLineProperty(std::string_view name, std::string_view value, int line, LineProperties& properties,
                      MapError& error) {
  if (name == "finalCrLf") {
    if (value != "true" && value != "false") {
      error = {line, "property finalCrLf is '" + ShownText(value) + "', not true or false"};
      return false;
    }
    properties.finalCrLf = value == "true";
  } else if (name == "lineCount") {
    long long count = -1;
    const auto [stop, failure] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (failure != std::errc() || stop != value.data() + value.size() || count < 0 || count > kMaxLines) {
      error = {line, "property lineCount is '" + ShownText(value) + "', not a line count from 0 to " +
                         std::to_string(kMaxLines)};
      return false;
    }
    properties.lineCount = count;
  }
  return true;
}

bool StageCells::AddBlock(CellBlock block, int line, std::uint32_t& id, MapError& error) {
  // Each side is bounded before the two are multiplied, which keeps the product within kMaxCells
  // squared. The total includes earlier blocks, even those whose cells are all empty.
  if (block.width < 0 || block.height < 0 || block.width > kMaxCells || block.height > kMaxCells ||
      cells_ + block.width * block.height > kMaxCells) {
    error = {line, "layer too large: " + std::to_string(block.width) + " x " + std::to_string(block.height) +
                       " cells, where a stage holds at most " + std::to_string(kMaxCells) + " cells in all"};
    return false;
  }
  cells_ += block.width * block.height;
  id = blockCount_++;
  current_ = std::move(block);
  // The block is stored only when its first non-empty cell arrives. AddCell works on current_ and
  // not on the id, so a block's cells must all be added before the next AddBlock.
  currentKept_ = false;
  return true;
}

// The line is worked out only on refusal. The cell's block must already be in blocks_.
MapError StageCells::Refuse(const Cell& cell, std::string message) const {
  return {blocks_[cell.block].lineOf(cell.at), std::move(message)};
}

namespace {

// A coordinate as a block's origin plus a cell's offset in it (0 to
// kMaxCells), which a 64-bit sum may not hold: the origin is the map's.
struct Coordinate {
  long long origin;
  long long offset;

  // Compares without adding, so an origin near the 64-bit limit cannot overflow. Origin -5 with
  // offset 3 is negative, since -5 < -3.
  bool Negative() const { return origin < -offset; }
  bool AtLeast(long long bound) const { return origin >= bound - offset; }
  long long Value() const { return origin + offset; }  // only for one within the stage
  std::string Text() const {
    if (origin < 0) return std::to_string(origin + offset);
    // Two non-negative 64-bit values always fit an unsigned sum, though they may not fit a signed
    // one.
    return std::to_string(static_cast<unsigned long long>(origin) + static_cast<unsigned long long>(offset));
  }
};

}  // namespace

bool StageCells::AddCell(std::uint32_t /*id*/, long long index, std::uint32_t gid, std::uint32_t at, MapError& error) {
  if (gid == 0) return true;
  if (!currentKept_) {
    blocks_.push_back(current_);
    currentKept_ = true;
  }
  // In a block 16 wide, index 35 is column 3 of row 2, added to the block's origin.
  const Coordinate x{current_.left, index % current_.width};
  const Coordinate y{current_.top, index / current_.width};
  const auto where = [&] { return " at " + x.Text() + "," + y.Text(); };
  const Cell cell{0, 0, static_cast<std::uint32_t>(blocks_.size() - 1), at, 0};
  // Tested first, because a flipped gid is a huge number and would otherwise be reported as
  // another tileset's tile.
  if (gid & kFlipBits) {
    error = Refuse(cell, "flipped or rotated tile (gid " + Hex(gid) + ")" + where() + ": the text cannot hold it");
    return false;
  }
  if (gid < tileset_.first || gid >= tileset_.end) {
    error = Refuse(cell, "tile of another tileset (gid " + std::to_string(gid) + ")" + where() + ": only " +
                             kTilesetFile + " tiles are bytes");
    return false;
  }
  if (gid - tileset_.first > 255) {
    error = Refuse(
        cell, "tile " + std::to_string(gid - tileset_.first) + where() + " is past 255: only tiles 0 to 255 are bytes");
    return false;
  }
  if (x.Negative() || y.Negative()) {
    error = Refuse(cell, "stage cell at a negative coordinate" + where() + ": the text starts at 0,0");
    return false;
  }
  if (x.AtLeast(kMaxLineCells) || y.AtLeast(kMaxLines)) {
    error = Refuse(cell, "stage cell" + where() + " is past the largest stage (" + std::to_string(kMaxLineCells) +
                             " cells a line, " + std::to_string(kMaxLines) + " lines)");
    return false;
  }
  // The narrowing relies on the coordinate checks above.
  filled_.push_back({static_cast<std::int32_t>(x.Value()), static_cast<std::int32_t>(y.Value()), cell.block, at,
                     static_cast<unsigned char>(gid - tileset_.first)});
  return true;
}

bool StageCells::Finish(const LineProperties& properties, long long height, StageLines& stage, MapError& error) {
  // Row order, then column order, lets each line be built by appending. The sort is stable, so of
  // two cells in one place the one added later is reported.
  std::stable_sort(filled_.begin(), filled_.end(),
                   [](const Cell& a, const Cell& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  long long lines = properties.lineCount.value_or(std::clamp<long long>(height, 0, kMaxLines));
  // Filled cells override a smaller count: lineCount 2 with a cell in row 4 gives 5 lines.
  if (!filled_.empty()) lines = std::max<long long>(lines, filled_.back().y + 1LL);
  stage.lines.assign(static_cast<std::size_t>(lines), {});
  stage.finalCrLf = properties.finalCrLf;
  for (const Cell& cell : filled_) {
    std::string& line = stage.lines[static_cast<std::size_t>(cell.y)];
    // A line's length is the next column it can take. Columns 0, 1, 3 reach 3 with length 2, a
    // gap; columns 0, 1, 1 reach the second 1 with length 2, a duplicate. On refusal `stage` is
    // left partly filled.
    if (static_cast<long long>(line.size()) != cell.x) {
      const std::string where = std::to_string(cell.x) + "," + std::to_string(cell.y);
      error = Refuse(cell, static_cast<long long>(line.size()) > cell.x
                               ? "two stage cells at " + where
                               : "stage cell at " + where + " follows an empty cell: a line of text cannot hold a gap");
      return false;
    }
    line += static_cast<char>(cell.byte);
  }
  return true;
}

}  // namespace sv
