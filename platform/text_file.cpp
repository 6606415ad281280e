// The line read: up to capacity - 1 bytes per row, CR LF the only line end,
// a zero byte ending the row, Shift-JIS pairs never split between rows.
#include "platform/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/file_facts.h"
#include "platform/owned_fd.h"

namespace sv {

namespace {

constexpr FileHandle kFileTag = 0x03000000;
constexpr std::size_t kPage = 4096;

}  // namespace

struct TextFileTable::OpenFile {
  int fd = -1;
  std::vector<unsigned char> buffer;
  std::size_t start = 0;   // the file position, as an index into buffer
  std::size_t end = 0;     // end of the bytes buffered
  long long position = 0;  // the same position, counted from the start of the file
  bool atEnd = false;      // nothing more can be read (end of file or an error)

  ~OpenFile() {
    if (fd >= 0) CloseDescriptor(fd);
  }

  // Buffers at least `want` bytes from the file position, or all there are.
  std::size_t Fill(std::size_t want) {
    if (end - start < want && start > 0) {
      std::memmove(buffer.data(), buffer.data() + start, end - start);
      end -= start;
      start = 0;
    }
    if (buffer.size() < want) buffer.resize(std::max(want, kPage));
    while (end - start < want && !atEnd) {
      const long long got = ReadSome(fd, buffer.data() + end, buffer.size() - end);
      // A read error part-way is treated as the end of the file.
      if (got <= 0) {
        atEnd = true;
        break;
      }
      end += static_cast<std::size_t>(got);
    }
    return std::min(want, end - start);
  }
};

TextFileTable::TextFileTable() = default;
TextFileTable::~TextFileTable() = default;

int OpenRegularFile(const std::string& nativePath, std::string& error) {
  OwnedFd fd(OpenToRead(nativePath));
  if (!fd.Valid()) {
    error = "cannot open " + nativePath + ": " + std::strerror(errno);
    return -1;
  }
  const std::optional<FileFacts> facts = FactsOfOpen(fd.Get());
  if (!facts || facts->kind != FileKind::Regular) {
    const bool folder = facts && facts->kind == FileKind::Folder;
    error = "cannot open " + nativePath + ": " + (folder ? "Is a directory" : "Not a regular file");
    return -1;
  }
  return fd.Release();
}

FileHandle TextFileTable::Open(std::string_view storedPath, std::string& error) {
  int fd = OpenRegularFile(NativePath(storedPath), error);
  if (fd < 0) return kNoFile;
  auto file = std::make_unique<OpenFile>();
  file->fd = fd;
  return Add(std::move(file));
}

FileHandle TextFileTable::OpenBytes(std::string_view bytes) {
  auto file = std::make_unique<OpenFile>();
  file->buffer.assign(bytes.begin(), bytes.end());
  file->end = bytes.size();
  file->atEnd = true;
  return Add(std::move(file));
}

FileHandle TextFileTable::Add(std::unique_ptr<OpenFile> file) {
  auto slot = std::find(files_.begin(), files_.end(), nullptr);
  if (slot == files_.end()) slot = files_.insert(files_.end(), nullptr);
  *slot = std::move(file);
  return kFileTag | static_cast<FileHandle>(slot - files_.begin());
}

TextFileTable::OpenFile* TextFileTable::Find(FileHandle file) const {
  if ((file & ~0xFFFFFF) != kFileTag) return nullptr;
  const auto index = static_cast<std::size_t>(file & 0xFFFFFF);
  return index < files_.size() ? files_[index].get() : nullptr;
}

int TextFileTable::ReadLine(char* row, int capacity, FileHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr || row == nullptr || capacity < 2) return -1;
  std::size_t n = file->Fill(static_cast<std::size_t>(capacity - 1));
  if (n == 0) return -1;
  const unsigned char* bytes = file->buffer.data() + file->start;

  std::size_t length = n;    // where the zero byte goes
  std::size_t consumed = n;  // how far the file position moves
  for (std::size_t i = 0; i < n;) {
    unsigned char b = bytes[i];
    if (b == 0) {
      length = i;
      break;
    }
    if (IsLeadByte(b)) {
      if (i + 1 == n) {  // the pair would be split: it begins the next row
        length = consumed = i;
        break;
      }
      i += 2;
      continue;
    }
    if (b == '\r' && i + 1 < n && bytes[i + 1] == '\n') {
      length = i;
      consumed = i + 2;
      break;
    }
    ++i;
  }
  // The row keeps every byte read for it; the zero byte goes over whatever
  // ended it.
  std::memcpy(row, bytes, n);
  row[length] = '\0';
  file->start += consumed;
  file->position += static_cast<long long>(consumed);
  return static_cast<int>(length);
}

void TextFileTable::Close(FileHandle handle) {
  if (Find(handle) != nullptr) files_[static_cast<std::size_t>(handle & 0xFFFFFF)].reset();
}

long long TextFileTable::Position(FileHandle handle) const {
  const OpenFile* file = Find(handle);
  return file != nullptr ? file->position : -1;
}

std::size_t TextFileTable::OpenCount() const {
  return static_cast<std::size_t>(
      std::count_if(files_.begin(), files_.end(), [](const auto& f) { return f != nullptr; }));
}

}  // namespace sv
