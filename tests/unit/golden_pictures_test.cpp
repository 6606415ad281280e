// The switch that writes golden pictures anew, and its refusal under CI.
#include "tests/support/golden_pictures.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace sv::testing {
namespace {

// Sets (or, with nullopt, removes) a variable for the scope, then puts
// back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Copied into a string before Set runs, since changing the environment may invalidate the
    // pointer getenv gave. An unset variable leaves old_ empty, so the destructor removes it
    // again.
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

  // Held as a bare pointer, so the name must outlive this object; the test passes string literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(GoldenPictures, RegenerateOnlyWhenAskedAndNeverUnderCi) {
  struct Case {
    const char* name;
    std::optional<std::string> ci;
    std::optional<std::string> regenerate;
    bool regenerating;
    bool fails;
  };
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, false, false},  {"asked for", std::nullopt, "1", true, false},
      {"asked for with CI=false", "false", "1", true, false}, {"set to 0", std::nullopt, "0", false, false},
      {"CI alone", "true", std::nullopt, false, false},       {"asked for under CI=true", "true", "1", false, true},
      {"asked for under CI=1", "1", "1", false, true},
  };
  for (const Case& c : cases) {
    // Both variables are set or removed for every case, so values from the machine running the
    // tests, such as a real CI=true, cannot change the outcome.
    const ScopedEnv ci("CI", c.ci);
    const ScopedEnv regenerate("STAGEVIEW_REGENERATE_GOLDEN", c.regenerate);
    bool regenerating = false;
    if (c.fails) {
      // Catches the expected failure so that it does not fail this test, and requires its message
      // to contain "under CI". The result is still assigned, so the check below also proves that a
      // refusal returns false.
      EXPECT_NONFATAL_FAILURE(regenerating = RegeneratingGolden(), "under CI");
    } else {
      regenerating = RegeneratingGolden();
    }
    EXPECT_EQ(regenerating, c.regenerating) << c.name;
  }
}

}  // namespace
}  // namespace sv::testing
