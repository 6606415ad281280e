// Reading a map file through the viewer's own loader, with a kit that notes
// the file position before and after each row.
#include "tools/stagetool/stage_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/canvas_kit.h"
#include "platform/text_file.h"

namespace sv {

namespace {

// Any handle but 0 marks a chip slot that LoadSprites filled.
constexpr ImageHandle kPlaceholderImage = 1;

// The in-memory kit, with the text files in a table of its own so that the
// file position can be read around each line read, and with image loads
// that only hand out placeholders.
class TracingKit final : public CanvasKit {
 public:
  std::vector<RowSpan> spans;

  FileHandle OpenTextFile(std::string_view path) override {
    std::string error;
    FileHandle file = files_.Open(path, error);
    if (file == kNoFile) SetLastError(std::move(error));
    return file;
  }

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
  TextFileTable files_;
};

bool ReadAllBytes(const std::string& nativePath, std::string& bytes, std::string& error) {
  std::ifstream in(nativePath, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad() || !in.is_open()) {
    error = "cannot read " + nativePath + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool ReadStageFile(const std::string& path, StageFile& stage, std::string& error) {
  TracingKit kit;
  if (!LoadMapFile(kit, stage.map, path)) {
    error = kit.LastError();
    return false;
  }
  std::copy_n(kit.spans.begin(), std::min(kit.spans.size(), stage.rows.size()), stage.rows.begin());
  LoadSprites(kit, stage.chips);
  return ReadAllBytes(NativePath(path), stage.bytes, error);
}

}  // namespace sv
