// Reading a map file once, and cutting rows from its bytes through the
// viewer's own loader with a kit that serves those bytes and notes the file
// position before and after each row.
#include "stage/stage_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/canvas_kit.h"
#include "platform/file_facts.h"
#include "platform/owned_fd.h"
#include "platform/text_file.h"

namespace sv {

namespace {

// Any handle but 0 marks a chip slot that LoadSprites filled.
constexpr ImageHandle kPlaceholderImage = 1;

// The in-memory kit whose one text file is `bytes`, whatever path is asked
// for, and whose image loads only hand out placeholders.
class BytesKit final : public CanvasKit {
 public:
  explicit BytesKit(std::string_view bytes) : bytes_(bytes) {}

  std::vector<RowSpan> spans;

  FileHandle OpenTextFile(std::string_view) override { return files_.OpenBytes(bytes_); }

  int ReadLine(char* row, int capacity, FileHandle file) override {
    const long long start = files_.Position(file);
    const int length = files_.ReadLine(row, capacity, file);
    spans.push_back({length != kFailed, start, files_.Position(file)});
    return length;
  }

  void CloseFile(FileHandle file) override { files_.Close(file); }

  ImageHandle LoadImage(std::string_view) override { return kPlaceholderImage; }

  int LoadImageCells(std::string_view, int total, int, int, int, int, ImageHandle* out) override {
    std::fill(out, out + total, kPlaceholderImage);
    return 0;
  }

 private:
  std::string_view bytes_;
  TextFileTable files_;
};

}  // namespace

bool ReadOpenStage(int fd, const std::string& path, StageBytes& stage, std::string& error) {
  const std::optional<FileFacts> facts = FactsOfOpen(fd);
  if (!facts || !ReadUpTo(fd, kStagePrefixBytes, stage.bytes)) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  const auto read = static_cast<long long>(stage.bytes.size());
  // A file that ended early was read whole, whatever size it had before.
  stage.fileSize = read < static_cast<long long>(kStagePrefixBytes) ? read : std::max<long long>(facts->size, read);
  return true;
}

bool ReadStageBytes(const std::string& path, StageBytes& stage, std::string& error) {
  const OwnedFd file(OpenRegularFile(path, error));
  return file.Get() >= 0 && ReadOpenStage(file.Get(), path, stage, error);
}

RowSpans LoadMapBytes(std::string_view bytes, MapState& map) {
  BytesKit kit(bytes);
  LoadMapFile(kit, map, kMapPath);
  RowSpans rows{};
  std::copy_n(kit.spans.begin(), std::min(kit.spans.size(), rows.size()), rows.begin());
  return rows;
}

bool LoadStageMap(const std::string& path, MapState& map, std::string& error) {
  StageBytes stage;
  const bool read = ReadStageBytes(path, stage, error);
  LoadMapBytes(read ? std::string_view(stage.bytes) : std::string_view(), map);
  return read;
}

StageFile MakeStageFile(StageBytes bytes) {
  // The same for every file, so made once.
  static const SpriteSet chips = [] {
    SpriteSet placeholders;
    BytesKit kit({});
    LoadSprites(kit, placeholders);
    return placeholders;
  }();
  StageFile stage;
  stage.file = std::move(bytes);
  stage.rows = LoadMapBytes(stage.file.bytes, stage.map);
  stage.chips = chips;
  return stage;
}

bool ReadStageFile(const std::string& path, StageFile& stage, std::string& error) {
  StageBytes bytes;
  if (!ReadStageBytes(path, bytes, error)) return false;
  stage = MakeStageFile(std::move(bytes));
  return true;
}

}  // namespace sv
