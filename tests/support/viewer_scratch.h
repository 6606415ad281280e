// A scratch folder to run the stageview program in: a copy of media/ and a
// private runtime directory (for its single-instance lock), both removed
// afterwards. Runs draw offscreen, with no display.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_files.h"

namespace sv::testing {

class ViewerScratch {
 public:
  ViewerScratch();

  // The folder the program runs in; media/ is under it.
  const std::string& WorkDir() const { return work_.Path(); }
  std::string MediaFile(const std::string& name) const { return WorkDir() + "/media/" + name; }
  std::string StderrPath() const { return RuntimeDir() + "/stderr.txt"; }
  // Private (0700, as mkdtemp makes it): where the program takes its
  // instance lock.
  const std::string& RuntimeDir() const { return runtime_.Path(); }

  // `argv` run in WorkDir() with the offscreen video driver and the private
  // runtime directory; stderr to StderrPath().
  e2e::LaunchOptions Launch(std::vector<std::string> argv) const;

 private:
  ScratchDir work_;
  ScratchDir runtime_;
};

}  // namespace sv::testing
