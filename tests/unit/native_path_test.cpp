// Stored names separate folders with backslashes; the name this system
// opens must reach the same file, and leave every other character alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/kit.h"

namespace sv {
namespace {

struct StoredName {
  const char* stored;
  const char* folder;  // as this system's paths split it
  const char* file;
};

TEST(NativePath, FoldersOfAStoredNameAreThisSystemsFolders) {
  const StoredName names[] = {
      {"media\\mapdata.txt", "media", "mapdata.txt"},
      {"media\\smp2_block.png", "media", "smp2_block.png"},
      {"stages\\two\\map.txt", "stages/two", "map.txt"},
      {"stages/map.txt", "stages", "map.txt"},
      {"map.txt", "", "map.txt"},
  };
  for (const StoredName& name : names) {
    const std::filesystem::path path(NativePath(name.stored));
    EXPECT_EQ(path.filename().generic_string(), name.file) << name.stored;
    EXPECT_EQ(path.parent_path().generic_string(), name.folder) << name.stored;
  }
}

TEST(NativePath, OtherCharactersStayAsTheyAre) {
  const std::string stored = "ステージ one\\マップ (2).txt";
  const std::string native = NativePath(stored);
  ASSERT_EQ(native.size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] != '\\') {
      EXPECT_EQ(native[i], stored[i]) << "at " << i;
    }
  }
}

}  // namespace
}  // namespace sv
