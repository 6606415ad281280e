// A place for the single-instance lock that only one test uses, so that
// tests never meet each other or a running viewer on the user's own.
#pragma once

#include <memory>
#include <string>

namespace sv::testing {

class ScratchLockPlace {
 public:
  ScratchLockPlace();
  ~ScratchLockPlace();
  ScratchLockPlace(const ScratchLockPlace&) = delete;
  ScratchLockPlace& operator=(const ScratchLockPlace&) = delete;

  const std::string& Get() const { return place_; }

 private:
  struct Storage;
  std::unique_ptr<Storage> storage_;
  std::string place_;
};

}  // namespace sv::testing
