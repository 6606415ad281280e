// Mapping a file read-only: its bytes as they are on disk, and a clear
// reason for anything that cannot be mapped.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::ScratchDir;

TEST(MappedFile, HoldsTheFileBytesAfterAMove) {
  ScratchDir dir;
  const std::string bytes("font\0data\xff", 10);
  dir.Write("face.ttf", bytes);
  std::string error;
  std::optional<MappedFile> file = MappedFile::Open(dir.Path() + "/face.ttf", error);
  ASSERT_TRUE(file) << error;
  MappedFile moved = std::move(*file);
  EXPECT_EQ(file->Data(), nullptr) << "the moved-from mapping must not unmap the pages";
  ASSERT_EQ(moved.Size(), bytes.size());
  EXPECT_EQ(std::string(static_cast<const char*>(moved.Data()), moved.Size()), bytes);
}

TEST(MappedFile, RefusesWhatIsNotAFileWithBytes) {
  ScratchDir dir;
  dir.Write("empty.ttf", "");
  dir.MakeDir("folder.ttf");
  const std::string fifo = dir.Path() + "/fifo.ttf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"missing.ttf", "No such file or directory"},
      {"empty.ttf", "empty file"},
      {"folder.ttf", "not a regular file"},
      {"fifo.ttf", "not a regular file"},  // opened without blocking on a writer
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(MappedFile::Open(dir.Path() + "/" + c.name, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace sv
