// A scratch folder to run the stageview program in: a copy of media/ and a
// private runtime directory (for its single-instance lock), both removed
// afterwards. Runs draw offscreen, with no display.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/child_process.h"

namespace sv::testing {

class ViewerScratch {
 public:
  ViewerScratch();
  ~ViewerScratch();
  ViewerScratch(const ViewerScratch&) = delete;
  ViewerScratch& operator=(const ViewerScratch&) = delete;

  // The folder the program runs in; media/ is under it.
  const std::string& WorkDir() const { return work_; }
  std::string MediaFile(const std::string& name) const { return work_ + "/media/" + name; }
  std::string StderrPath() const { return runtime_ + "/stderr.txt"; }
  // Private (0700): where the program takes its instance lock.
  const std::string& RuntimeDir() const { return runtime_; }

  // `argv` run in WorkDir() with the offscreen video driver and the private
  // runtime directory; stderr to StderrPath().
  e2e::LaunchOptions Launch(std::vector<std::string> argv) const;

 private:
  std::string work_;
  std::string runtime_;
};

}  // namespace sv::testing
