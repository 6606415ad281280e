/*
 * Runs Tiled as a child process inside a scratch home, away from the user's settings and without a
 * display. The constructor lays out that home with the extension linked in; exports then go
 * through one launcher, which points HOME and the XDG folders there and waits with a deadline.
 * Runs on one object share the settings folder and the two output files, which are read back after
 * each run.
 */
#include "tests/tiled_extension/tiled_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/child_process.h"

namespace sv::testing {

namespace fs = std::filesystem;

namespace {
// Every Tiled call takes well under a second; Tiled hangs on some broken
// files, so each has a deadline.
constexpr e2e::milliseconds kTiledDeadline{20000};
}  // namespace

TiledHome::TiledHome(const std::string& extension) {
  home_.MakeDir(".config/tiled/extensions");
  home_.MakeDir("runtime");
  fs::permissions(home_.Path() + "/runtime", fs::perms::owner_all);
  // The link keeps the path as given, so a relative one would be resolved from the extensions
  // folder, not from the working folder.
  fs::create_symlink(extension, home_.Path() + "/.config/tiled/extensions/stage.js");
}

TiledResult TiledHome::Tiled(const std::vector<std::string>& args) const {
  e2e::LaunchOptions options;
  options.argv = {"tiled"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = {{"QT_QPA_PLATFORM", "offscreen"},
                 {"HOME", home_.Path()},
                 {"XDG_CONFIG_HOME", home_.Path() + "/.config"},
                 {"XDG_DATA_HOME", home_.Path() + "/.local/share"},
                 {"XDG_CACHE_HOME", home_.Path() + "/.cache"},
                 {"XDG_RUNTIME_DIR", home_.Path() + "/runtime"}};
  options.stdoutPath = home_.Path() + "/output.txt";
  options.stderrPath = home_.Path() + "/errors.txt";
  TiledResult result;
  {
    e2e::ChildProcess tiled(options);
    result.status = tiled.WaitForExit(kTiledDeadline).value_or(-1);
  }
  result.output = e2e::ReadWholeFile(options.stdoutPath) + e2e::ReadWholeFile(options.stderrPath);
  return result;
}

TiledResult TiledHome::ExportMap(const std::string& format, const std::string& in, const std::string& out) const {
  if (format.empty()) return Tiled({"--export-map", in, out});
  return Tiled({"--export-map", format, in, out});
}

std::vector<std::string> TiledHome::SettingsEntries() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(home_.Path() + "/.config/tiled")) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no set order; sorting lets tests compare whole
  // lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sv::testing
