// The file services as both systems give them: UTF-8 names that reach the
// file system as the same names, the safe writer leaving nothing behind
// when it fails, new files taken back, and paths cut by the system's rules.
// Built for Linux and for Windows alike; nothing here names either.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_facts.h"
#include "platform/folder_walk.h"
#include "platform/mapped_file.h"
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

std::string ReadWhole(const std::string& path, std::string& error) {
  const OwnedFd fd(OpenRegularFile(path, error));
  std::string bytes;
  if (fd.Valid() && !ReadUpTo(fd.Get(), 1 << 20, bytes)) error = "read failed";
  return bytes;
}

// Names that a narrow call would garble on Windows: the folder and the file
// must come back from the file system as the very same UTF-8.
TEST(FileServices, UnicodeNamesReachTheFileSystemAndComeBack) {
  struct Case {
    const char* folder;
    const char* file;
  };
  const Case cases[] = {
      {"\xE3\x82\xB9\xE3\x83\x86\xE3\x83\xBC\xE3\x82\xB8", "mapdata.txt"},                  // ステージ
      {"stages", "\xE3\x83\x9E\xE3\x83\x83\xE3\x83\x97.txt"},                               // マップ.txt
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E folder", "caf\xC3\xA9 \xF0\x9F\x8E\xAE.png"},  // 日本語, café 🎮
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const ScratchDir scratch;
    int linksLeft = kMostLinksFollowed;
    const FolderReached top = WalkToFolder(kWorkingFolder, scratch.Path(), FollowAsProtected, linksLeft);
    ASSERT_TRUE(top.folder.Valid()) << top.refusal.error;
    MadeSoFar made;
    ASSERT_EQ(made.MakeFolder(top.folder.Get(), c.folder, 0755), 0);
    made.Keep();
    EXPECT_EQ(NamesIn(scratch.Path()), std::set<std::string>{c.folder});

    const std::string path = JoinPath(JoinPath(scratch.Path(), c.folder), c.file);
    std::string error;
    ASSERT_TRUE(WriteWholeFile(path, "bytes\r\n", error)) << error;
    EXPECT_EQ(NamesIn(JoinPath(scratch.Path(), c.folder)), std::set<std::string>{c.file});
    EXPECT_EQ(ReadWhole(path, error), "bytes\r\n") << error;
    const std::optional<MappedFile> mapped = MappedFile::Open(path, error);
    ASSERT_TRUE(mapped) << error;
    EXPECT_EQ(std::string(static_cast<const char*>(mapped->Data()), mapped->Size()), "bytes\r\n");

    const std::optional<FileFacts> folder = FactsOfName(top.folder.Get(), c.folder);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, FileKind::Folder);
    EXPECT_TRUE(SameFile(path, JoinPath(JoinPath(scratch.Path(), c.folder), c.file)));
    EXPECT_FALSE(SameFile(path, JoinPath(scratch.Path(), c.folder)));
  }
}

// Whatever ends a write before its commit, the destination keeps what it
// had and no temporary file stays beside it.
TEST(FileServices, AFailedWriteLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    bool existed;      // the destination held "old" before
    bool commitFails;  // a folder takes the name before the commit
  };
  const Case cases[] = {
      {"abandoned new file", false, false},
      {"abandoned replacement", true, false},
      {"commit onto a folder", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchDir scratch;
    const std::string destination = JoinPath(scratch.Path(), "out.png");
    std::string error;
    if (c.existed) {
      ASSERT_TRUE(WriteWholeFile(destination, "old", error)) << error;
    }
    {
      OutputFile file;
      ASSERT_TRUE(file.Open(destination, error)) << error;
      ASSERT_TRUE(file.Write("new", error)) << error;
      EXPECT_EQ(NamesIn(scratch.Path()).size(), c.existed ? 2u : 1u) << "a temporary name beside the destination's";
      if (c.commitFails) {
        fs::create_directory(Utf8Path(destination));
        EXPECT_FALSE(file.Commit(error));
        EXPECT_EQ(error.rfind("cannot write " + destination + ": ", 0), 0u) << error;
      }
    }
    const bool taken = c.existed || c.commitFails;
    EXPECT_EQ(NamesIn(scratch.Path()), taken ? std::set<std::string>{"out.png"} : std::set<std::string>{});
    if (c.existed) {
      EXPECT_EQ(ReadWhole(destination, error), "old") << error;
    }
  }
}

// What a command made is taken back unless it keeps it; a new file never
// takes a name that is there.
TEST(FileServices, MadeSoFarTakesBackWhatWasNotKept) {
  const ScratchDir scratch;
  int linksLeft = kMostLinksFollowed;
  const FolderReached top = WalkToFolder(kWorkingFolder, scratch.Path(), FollowAsProtected, linksLeft);
  ASSERT_TRUE(top.folder.Valid()) << top.refusal.error;
  std::string error;
  ASSERT_TRUE(WriteWholeFile(JoinPath(scratch.Path(), "taken.txt"), "theirs", error)) << error;
  {
    // Open until what was made in it is taken back.
    OwnedFd media;
    MadeSoFar made;
    ASSERT_EQ(made.MakeFolder(top.folder.Get(), "media", 0755), 0);
    media = OwnedFd(OpenSubfolder(top.folder.Get(), "media"));
    ASSERT_TRUE(media.Valid());
    OutputFile file;
    ASSERT_TRUE(file.OpenNew(media.Get(), "mapdata.txt", "media/mapdata.txt", made, error)) << error;
    ASSERT_TRUE(file.Write("rows", error) && file.Commit(error)) << error;
    EXPECT_EQ(NamesIn(JoinPath(scratch.Path(), "media")), std::set<std::string>{"mapdata.txt"});

    OutputFile again;
    ASSERT_TRUE(again.OpenNew(top.folder.Get(), "taken.txt", "taken.txt", made, error)) << error;
    ASSERT_TRUE(again.Write("mine", error));
    EXPECT_FALSE(again.Commit(error));
    EXPECT_EQ(error, "cannot write taken.txt: File exists");
  }
  EXPECT_EQ(NamesIn(scratch.Path()), std::set<std::string>{"taken.txt"});
  EXPECT_EQ(ReadWhole(JoinPath(scratch.Path(), "taken.txt"), error), "theirs");
}

TEST(FileServices, ReadsTellAFolderAndAMissingFileApart) {
  const ScratchDir scratch;
  struct Case {
    const char* name;
    const char* textError;
    const char* mappedError;
  };
  const Case cases[] = {
      {"missing.txt", "No such file or directory", "No such file or directory"},
      {"folder", "Is a directory", "not a regular file"},
      {"empty.txt", nullptr, "empty file"},
  };
  fs::create_directory(Utf8Path(JoinPath(scratch.Path(), "folder")));
  std::string error;
  ASSERT_TRUE(WriteWholeFile(JoinPath(scratch.Path(), "empty.txt"), "", error)) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = JoinPath(scratch.Path(), c.name);
    std::string textError;
    const OwnedFd fd(OpenRegularFile(path, textError));
    EXPECT_EQ(fd.Valid(), c.textError == nullptr);
    if (c.textError != nullptr) {
      EXPECT_EQ(textError, "cannot open " + path + ": " + c.textError);
    }
    std::string mappedError;
    EXPECT_FALSE(MappedFile::Open(path, mappedError));
    EXPECT_EQ(mappedError, c.mappedError);
  }
}

// Paths with '/' cut the same on both systems.
TEST(FileServices, PathsCutAtTheirSeparators) {
  struct Case {
    const char* path;
    std::size_t lastNameStart;
    const char* root;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"map.txt", 0, "", {"map.txt"}},
      {"media/map.txt", 6, "", {"media", "map.txt"}},
      {"/tmp//stage/", 12, "/", {"tmp", "stage"}},
      {"./a/../b", 7, "", {".", "a", "..", "b"}},
      {"/", 1, "/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LastNameStart(c.path), c.lastNameStart);
    EXPECT_EQ(PathRoot(c.path), c.root);
    EXPECT_EQ(PathNames(c.path), c.names);
  }
  EXPECT_EQ(JoinPath("", "media/map.txt"), "media/map.txt");
  EXPECT_EQ(JoinPath("stage", "media/map.txt"), "stage/media/map.txt");
  EXPECT_EQ(JoinPath("/", "stage"), "/stage");
}

}  // namespace
}  // namespace sv
