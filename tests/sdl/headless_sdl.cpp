// Linked into every test program here: each draws with SDL's offscreen
// driver and takes the instance lock in a directory of its own process, so
// tests never meet each other or a running viewer.
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/test_files.h"

namespace {

class HeadlessSdl : public ::testing::Environment {
 public:
  void SetUp() override {
    sv::testing::SetEnvironment("SDL_VIDEODRIVER", "offscreen");
    lockDir_ = std::make_unique<sv::testing::ScratchDir>();
    sv::testing::SetEnvironment("XDG_RUNTIME_DIR", lockDir_->Path());
  }
  void TearDown() override { lockDir_.reset(); }

 private:
  std::unique_ptr<sv::testing::ScratchDir> lockDir_;
};

const auto* const kHeadless = ::testing::AddGlobalTestEnvironment(new HeadlessSdl);

}  // namespace
