// A scratch folder of this user's own: mkdtemp makes it private, as the
// lock requires.
#include <memory>

#include "tests/support/lock_place.h"
#include "tests/support/test_files.h"

namespace sv::testing {

struct ScratchLockPlace::Storage {
  ScratchDir dir;
};

ScratchLockPlace::ScratchLockPlace() : storage_(std::make_unique<Storage>()), place_(storage_->dir.Path()) {}

ScratchLockPlace::~ScratchLockPlace() = default;

}  // namespace sv::testing
