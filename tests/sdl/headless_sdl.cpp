// Linked into every test program here: each draws with SDL's offscreen
// driver and takes the instance lock in a directory of its own process, so
// tests never meet each other or a running viewer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/lock_directory.h"

namespace {

class HeadlessSdl : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "sv-sdl-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    lockDir_ = pattern;
    setenv("XDG_RUNTIME_DIR", lockDir_.c_str(), 1);
  }
  void TearDown() override {
    std::remove((lockDir_ + "/" + sv::kLockFileName).c_str());
    rmdir(lockDir_.c_str());
  }

 private:
  std::string lockDir_;
};

const auto* const kHeadless = ::testing::AddGlobalTestEnvironment(new HeadlessSdl);

}  // namespace
