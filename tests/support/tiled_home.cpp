/*
 * Runs Tiled's command-line programs as child processes whose home, settings and cache folders all
 * lie in one scratch folder. The constructor lays that folder out, Launch turns an argument list
 * into options that point into it, and Run starts the child, waits for it and reads back what it
 * wrote. ExportMap only builds an argument list for Run.
 */
#include "tests/support/tiled_home.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/support/child_process.h"

namespace sv::testing {

namespace fs = std::filesystem;

namespace {
// Every Tiled call takes well under a second; Tiled hangs on some broken
// files, so each has a deadline.
constexpr e2e::milliseconds kTiledDeadline{20000};
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  // For "/a:/b" start is 0, then 3, then 6, past the size 5, which ends the loop. Without the
  // clamp to the size, the last folder's end would be npos, and npos + 1 wraps to 0.
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    if (::access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}
}  // namespace

bool TiledInstalled() { return OnPath("tiled") && OnPath("tmxrasterizer"); }

TiledHome::TiledHome(const std::string& extension) {
  home_.MakeDir(".config/tiled/extensions");
  home_.MakeDir("runtime");
  // The XDG rules ask for a runtime folder that only its owner can enter.
  fs::permissions(home_.Path() + "/runtime", fs::perms::owner_all);
  if (!extension.empty()) fs::create_symlink(extension, home_.Path() + "/.config/tiled/extensions/stage.js");
}

e2e::LaunchOptions TiledHome::Launch(const std::vector<std::string>& argv) const {
  e2e::LaunchOptions options;
  options.argv = argv;
  options.env = {{"QT_QPA_PLATFORM", "offscreen"},
                 {"HOME", home_.Path()},
                 {"XDG_CONFIG_HOME", home_.Path() + "/.config"},
                 {"XDG_DATA_HOME", home_.Path() + "/.local/share"},
                 {"XDG_CACHE_HOME", home_.Path() + "/.cache"},
                 {"XDG_RUNTIME_DIR", home_.Path() + "/runtime"}};
  options.stdoutPath = home_.Path() + "/output.txt";
  options.stderrPath = home_.Path() + "/errors.txt";
  return options;
}

TiledResult TiledHome::Run(const std::vector<std::string>& argv) const {
  const e2e::LaunchOptions options = Launch(argv);
  TiledResult result;
  {
    // The scope ends the child before its output files are read. No exit by the deadline gives -1.
    e2e::ChildProcess tiled(options);
    result.status = tiled.WaitForExit(kTiledDeadline).value_or(-1);
  }
  result.output = e2e::ReadWholeFile(options.stdoutPath) + e2e::ReadWholeFile(options.stderrPath);
  return result;
}

TiledResult TiledHome::ExportMap(const std::string& format, const std::string& in, const std::string& out) const {
  if (format.empty()) return Run({"tiled", "--export-map", in, out});
  return Run({"tiled", "--export-map", format, in, out});
}

std::vector<std::string> TiledHome::SettingsEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(SettingsFolder())) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no set order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sv::testing
