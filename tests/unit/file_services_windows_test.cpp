// The file services where Windows has rules of its own: backslashes and
// drives in paths, the read-only attribute, UTF-8 names through the wide
// calls. Built for Windows only.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_facts.h"
#include "platform/output_file.h"
#include "platform/owned_fd.h"
#include "platform/path_names.h"
#include "platform/text_file.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

namespace fs = std::filesystem;

using testing::NamesIn;
using testing::ScratchDir;
using testing::Utf8Path;

std::string Read(const std::string& path) {
  std::string error;
  const OwnedFd fd(OpenRegularFile(path, error));
  std::string bytes;
  EXPECT_TRUE(fd.Valid()) << error;
  if (fd.Valid()) {
    EXPECT_TRUE(ReadUpTo(fd.Get(), 1 << 20, bytes));
  }
  return bytes;
}

// Windows refuses to write a read-only file; so does the safe writer, with
// Linux's words, and the file and its folder stay as they were.
TEST(WindowsFiles, ReadOnlyDestinationIsRefused) {
  const ScratchDir scratch;
  const std::string path = JoinPath(scratch.Path(), "ro.png");
  std::string error;
  ASSERT_TRUE(WriteWholeFile(path, "kept", error)) << error;
  ASSERT_TRUE(SetFileAttributesW(Utf8Path(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WriteWholeFile(path, "new", error));
  EXPECT_EQ(error, "cannot write " + path + ": Permission denied");
  EXPECT_EQ(Read(path), "kept");
  EXPECT_EQ(NamesIn(scratch.Path()).size(), 1u) << "no temporary file left";
}

// A file that another name reaches is replaced, not the name's link.
TEST(WindowsFiles, BackslashAndSlashPathsNameOneFile) {
  const ScratchDir scratch;
  fs::create_directory(Utf8Path(JoinPath(scratch.Path(), "media")));
  const std::string folder = scratch.Path();
  const std::string backslashed = folder + "\\media\\mapdata.txt";
  const std::string slashed = folder + "/media/mapdata.txt";
  std::string error;
  ASSERT_TRUE(WriteWholeFile(backslashed, "rows", error)) << error;
  EXPECT_EQ(Read(slashed), "rows");
  EXPECT_TRUE(SameFile(backslashed, slashed));
  ASSERT_TRUE(WriteWholeFile(slashed, "new rows", error)) << error;
  EXPECT_EQ(Read(backslashed), "new rows");
}

// The working folder's relative names, with a backslash, as stored map
// names are written on Windows.
TEST(WindowsFiles, RelativeBackslashNamesStartAtTheWorkingFolder) {
  const ScratchDir scratch;
  fs::create_directory(Utf8Path(JoinPath(scratch.Path(), "media")));
  const fs::path before = fs::current_path();
  fs::current_path(Utf8Path(scratch.Path()));
  std::string error;
  const bool written = WriteWholeFile("media\\out.png", "png", error);
  fs::current_path(before);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(Read(JoinPath(JoinPath(scratch.Path(), "media"), "out.png")), "png");
}

TEST(WindowsFiles, PathsCutAtBothSeparatorsAfterTheirRoot) {
  struct Case {
    const char* path;
    std::size_t lastNameStart;
    const char* root;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"media\\mapdata.txt", 6, "", {"media", "mapdata.txt"}},
      {"C:\\stages/first\\map.txt", 16, "C:\\", {"stages", "first", "map.txt"}},
      {"C:map.txt", 2, "C:", {"map.txt"}},
      {"\\\\server\\share\\map.txt", 15, "\\\\server\\share\\", {"map.txt"}},
      {"\\stages\\map.txt", 8, "\\", {"stages", "map.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LastNameStart(c.path), c.lastNameStart);
    EXPECT_EQ(PathRoot(c.path), c.root);
    EXPECT_EQ(PathNames(c.path), c.names);
  }
  EXPECT_EQ(JoinPath("C:\\stages", "media/map.txt"), "C:\\stages\\media/map.txt");
}

}  // namespace
}  // namespace sv
