// A map file read once, and its rows cut from those bytes exactly as the
// viewer cuts them, with where in the file each row began and ended, so that
// rows can be traced back to lines.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "map/map_data.h"
#include "sprites/sprite_set.h"

namespace sv {

// How much of a map file is read: the twelve rows of at most 255 bytes the
// viewer reads, with room past them to tell of the lines that follow.
inline constexpr std::size_t kStagePrefixBytes = 8192;
static_assert(kStagePrefixBytes > kMapRows * (kRowCapacity - 1) + 2);

// The start of a map file, all the viewer and the checks look at.
struct StageBytes {
  std::string bytes;       // the file's first bytes, at most kStagePrefixBytes
  long long fileSize = 0;  // the whole file's size; bytes.size() when it was read to its end

  bool Whole() const { return fileSize <= static_cast<long long>(bytes.size()); }
};

// Opens `path`, as given on the command line (a backslash is part of a name,
// not a folder separator as in the viewer's own stored names), with the
// kit's own checks (a regular file; a FIFO or device in its place is
// refused, not waited on) and
// reads its first kStagePrefixBytes. False, with `error` saying why in one
// line, when it cannot be opened or read.
bool ReadStageBytes(const std::string& path, StageBytes& stage, std::string& error);

// ReadStageBytes of a file already open as `fd`; `path` is for messages.
bool ReadOpenStage(int fd, const std::string& path, StageBytes& stage, std::string& error);

// What a read of a file just saved found.
enum class SavedRead {
  Read,
  Unsettled,  // still being written, or changed while read: the save's end brings another read
  Gone,       // no longer there: deleted or moved away since
  Failed,     // `error` says why
};
// ReadStageBytes for the watch: only one whole version of the file is
// taken (ReadOneVersion). Built where the save watch is: not on Windows.
SavedRead ReadSavedStageBytes(const std::string& path, StageBytes& stage, std::string& error);

struct RowSpan {
  bool read = false;    // false: the file had ended, the row kept what it held
  long long start = 0;  // file offset of the row's first byte
  long long end = 0;    // file offset where the next row starts
};
using RowSpans = std::array<RowSpan, kMapRows>;

// The viewer's loader (LoadMapFile: its row rules, its width and scroll
// limit) run over `bytes` as if they were the file: rows the bytes do not
// reach keep what `map` held, as on a reload. Returns where each row came from.
RowSpans LoadMapBytes(std::string_view bytes, MapState& map);

// LoadMapBytes of the file at `path` (as ReadStageBytes takes it): the
// viewer's load of another file. False, with `error` saying why in one line,
// when it cannot be read; the map is then treated as the viewer treats a
// missing file.
bool LoadStageMap(const std::string& path, MapState& map, std::string& error);

struct StageFile {
  StageBytes file;
  MapState map;  // as a first load leaves it
  RowSpans rows{};
  // The chip table as LoadSprites fills it. Only which slots hold an image
  // matters here, so no image is read: every filled slot holds a placeholder.
  SpriteSet chips;
};

// A first load of bytes already read.
StageFile MakeStageFile(StageBytes bytes);

// ReadStageBytes, then MakeStageFile. False, with `error` saying why in one
// line, when the file cannot be opened or read.
bool ReadStageFile(const std::string& path, StageFile& stage, std::string& error);

}  // namespace sv
