// The single-instance guard as every system gives it: one holder per
// place, and the place free again once the holder lets go.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/lock_place.h"

namespace sv {
namespace {

using testing::ScratchLockPlace;

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  const ScratchLockPlace place;
  std::string error;
  InstanceLock first;
  InstanceLock second;
  ASSERT_TRUE(first.Acquire(place.Get(), error)) << error;
  EXPECT_TRUE(first.Held());
  EXPECT_FALSE(second.Acquire(place.Get(), error));
  // The exact text matters: it tells a place that is taken from an Acquire that failed for some
  // other reason.
  EXPECT_EQ(error, kAlreadyRunning);
  EXPECT_FALSE(second.Held());

  first.Release();
  EXPECT_FALSE(first.Held());
  // The same object that was refused above must succeed now, so a refusal may not leave it
  // unusable.
  EXPECT_TRUE(second.Acquire(place.Get(), error)) << error;
}

TEST(InstanceLock, AHolderThatGoesAwayLetsGo) {
  const ScratchLockPlace place;
  std::string error;
  {
    // The inner scope ends this lock's life with no call to Release, so the destructor alone has
    // to free the place.
    InstanceLock gone;
    ASSERT_TRUE(gone.Acquire(place.Get(), error)) << error;
  }
  InstanceLock next;
  EXPECT_TRUE(next.Acquire(place.Get(), error)) << error;
}

TEST(InstanceLock, TakingItAgainDoesNotRefuseItself) {
  const ScratchLockPlace place;
  std::string error;
  InstanceLock lock;
  ASSERT_TRUE(lock.Acquire(place.Get(), error)) << error;
  EXPECT_TRUE(lock.Acquire(place.Get(), error)) << error;
  InstanceLock other;
  // A second object has to be asked, since a repeated Acquire that dropped the lock could still
  // have returned true.
  EXPECT_FALSE(other.Acquire(place.Get(), error)) << "taking it again still holds it";
}

TEST(InstanceLock, HoldersOfTwoPlacesDoNotMeet) {
  const ScratchLockPlace one;
  const ScratchLockPlace two;
  // Were both places the same, the second Acquire below would fail for a reason this test is not
  // about.
  ASSERT_NE(one.Get(), two.Get());
  std::string error;
  InstanceLock first;
  InstanceLock second;
  ASSERT_TRUE(first.Acquire(one.Get(), error)) << error;
  EXPECT_TRUE(second.Acquire(two.Get(), error)) << error;
}

TEST(UserLockPlace, IsFoundAndTheSameEachTime) {
  std::string error;
  const std::string place = UserLockPlace(error);
  ASSERT_FALSE(place.empty()) << error;
  EXPECT_EQ(UserLockPlace(error), place);
}

}  // namespace
}  // namespace sv
