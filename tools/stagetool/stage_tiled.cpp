// The files of export and import: read whole (up to a bound), converted by
// sv_tiled, written through OutputFile.
#include "tools/stagetool/stage_tiled.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "platform/file_facts.h"
#include "platform/output_file.h"
#include "platform/owned_fd.h"
#include "platform/path_names.h"
#include "platform/text_file.h"
#include "stage/printed_name.h"
#include "tiled/map_reader.h"
#include "tiled/tiled_layout.h"
#include "tiled/tmx_writer.h"
#include "tools/stagetool/stage_check.h"
#include "tools/stagetool/stage_render.h"

namespace sv {

namespace {

// The whole of a regular file, if it has at most `limit` bytes.
bool ReadWholeFile(const std::string& path, long long limit, std::string& bytes, std::string& error) {
  const OwnedFd fd(OpenRegularFile(path, error));
  if (!fd.Valid()) return false;
  bytes.clear();
  char buffer[65536];
  long long n = 0;
  while ((n = ReadSome(fd.Get(), buffer, sizeof buffer)) != 0) {
    if (n < 0 || static_cast<long long>(bytes.size()) + n > limit) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  const int failure = errno;
  if (n == 0) return true;
  error = "cannot read " + path + ": " +
          (n < 0 ? std::strerror(failure) : "larger than " + std::to_string(limit) + " bytes");
  return false;
}

std::string Folder(const std::string& path) { return path.substr(0, LastNameStart(path)); }

// The map and its tileset, each looked at before any is written, so that
// nothing is written unless all three can be.
struct ExportFiles {
  OutputFile map;
  OutputFile tileset;
  OutputFile picture;
};

// The tileset and its picture are written only where their bytes differ;
// a stagetiles.tsx of anyone else's making is never replaced.
bool OpenExportFiles(const std::string& mapFile, const std::string& tsx, const std::string& png, ExportFiles& files,
                     std::string& error) {
  const std::string tileset = Folder(mapFile) + kTilesetFile;
  if (!files.map.Open(mapFile, error) || !files.tileset.OpenUnlessHeld(tileset, tsx, error) ||
      !files.picture.OpenUnlessHeld(Folder(mapFile) + kTilesetImageFile, png, error))
    return false;
  if (files.tileset.Overwrites()) {
    error = "will not replace " + tileset + ": it is not the tileset export writes";
    return false;
  }
  return true;
}

// The viewer's rows, as check cuts them, are the file's first lines
// exactly: same bytes, same ends. (Rows that match every line end with
// the file: no row can follow them.)
bool RowsFollowLines(const StageFile& stage, const StageLines& lines) {
  long long start = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(kMapRows, lines.lines.size()); ++i) {
    const RowSpan& span = stage.rows[i];
    const std::string& line = lines.lines[i];
    const bool lastLine = i + 1 == lines.lines.size() && !lines.finalCrLf;
    const long long end = start + static_cast<long long>(line.size()) + (lastLine ? 0 : 2);
    const int length = RowLength(stage.map, static_cast<int>(i));
    if (!span.read || span.start != start || span.end != end ||
        std::string_view(stage.map.MapData[i].data(), static_cast<std::size_t>(length)) != line)
      return false;
    start = end;
  }
  return true;
}

void ReportRowsThatDiffer(const std::string& file, const std::string& bytes, const StageLines& lines,
                          std::ostream& findings) {
  StageBytes prefix{bytes.substr(0, kStagePrefixBytes), static_cast<long long>(bytes.size())};
  const StageFile stage = MakeStageFile(std::move(prefix));
  if (RowsFollowLines(stage, lines)) return;
  findings << "stagetool: " << PrintedName(file)
           << ": the viewer reads rows that differ from the lines the map shows; check finds:\n";
  PrintReport(CheckStage(file, stage), findings);
}

}  // namespace

std::string WithExtension(const std::string& path, const std::string& extension) {
  const std::size_t nameStart = LastNameStart(path);
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) return path + extension;
  return path.substr(0, dot) + extension;
}

bool ExportStage(const std::string& stageFile, const std::string& mapFile, std::ostream& findings, std::string& error) {
  const std::string native = NativePath(stageFile);
  std::string bytes;
  if (!ReadWholeFile(native, kMaxMapFileBytes, bytes, error)) return false;
  const StageLines lines = SplitStageLines(bytes);
  MapSize size;
  if (!StageMapSize(lines, size, error)) {
    error = "cannot export " + native + ": " + error;
    return false;
  }
  const std::string tileset = Folder(mapFile) + kTilesetFile;
  const std::string picture = Folder(mapFile) + kTilesetImageFile;
  for (const std::string& output : {mapFile, tileset, picture}) {
    if (SameFile(native, output)) {
      error = "will not write " + output + " over the stage file it is made from";
      return false;
    }
  }
  std::string png;
  const std::string tsx = WriteStageTsx();
  ExportFiles files;
  if (!RenderTileset(png, error) || !OpenExportFiles(mapFile, tsx, png, files, error)) return false;
  // The map last: it is what names the tileset.
  if (!files.picture.Write(png, error) || !files.tileset.Write(tsx, error) ||
      !files.map.Write(WriteStageTmx(lines), error) || !files.picture.Commit(error) || !files.tileset.Commit(error) ||
      !files.map.Commit(error))
    return false;
  ReportRowsThatDiffer(stageFile, bytes, lines, findings);
  return true;
}

bool ImportStage(const std::string& mapFile, std::string& stage, std::string& error) {
  std::string bytes;
  if (!ReadWholeFile(mapFile, kMaxMapFileBytes, bytes, error)) return false;
  StageLines lines;
  MapError refusal;
  if (!ReadStageMap(bytes, lines, refusal)) {
    error = PrintedName(mapFile) + ":" + std::to_string(refusal.line) + ": " + refusal.message;
    return false;
  }
  stage = JoinStageLines(lines);
  return true;
}

}  // namespace sv
