// The installed programs as a new user meets them: `cmake --install` into a
// scratch prefix, the installed stagetool's version and init run from
// another folder, the installed viewer showing the starter stage there, the
// window program view runs and the trust in it, the manual pages and the
// bash completion.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/viewer_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr milliseconds kToolTimeout{60000};

struct ToolRun {
  int status;
  std::string out;
  std::string errors;
};

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class InstallTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    const ToolRun install = Run({"cmake", "--install", STAGEVIEW_BUILD_DIR, "--prefix", Prefix()});
    ASSERT_EQ(install.status, 0) << install.errors;
    fs::create_directory(Elsewhere());
  }

  fs::path Prefix() const { return Scratch() / "prefix"; }
  std::string Installed(const std::string& relative) const { return Prefix() / relative; }
  // A folder with nothing of stageview's in it, to run the tools from.
  fs::path Elsewhere() const { return Scratch() / "elsewhere"; }

  ToolRun Run(const std::vector<std::string>& argv, const fs::path& workDir = {},
              const std::map<std::string, std::string>& env = {}) {
    const std::string name = "run-" + std::to_string(runs_++);
    LaunchOptions options;
    options.argv = argv;
    options.workDir = workDir;
    options.env = env;
    options.stdoutPath = Scratch() / (name + ".out");
    options.stderrPath = Scratch() / (name + ".err");
    ChildProcess child(options);
    const std::optional<int> status = child.WaitForExit(kToolTimeout);
    if (!status) throw std::runtime_error(argv.at(0) + " did not end");
    return {*status, ReadWholeFile(options.stdoutPath), ReadWholeFile(options.stderrPath)};
  }

 private:
  int runs_ = 0;
};

TEST_F(InstallTest, InitFromAnotherFolderAndTheInstalledViewerShowsTheStarterStage) {
  const ToolRun version = Run({Installed("bin/stagetool"), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "stagetool (stageview) " STAGEVIEW_VERSION "\n");

  const ToolRun init = Run({Installed("bin/stagetool"), "init", "mystage"}, Elsewhere());
  ASSERT_EQ(init.status, 0) << init.errors;
  EXPECT_EQ(init.out + init.errors, "");
  const fs::path stage = Elsewhere() / "mystage";
  for (const auto& entry : fs::directory_iterator(Installed("share/stageview/media"))) {
    EXPECT_EQ(Contents(stage / "media" / entry.path().filename()), Contents(entry.path())) << entry.path();
  }
  EXPECT_TRUE(fs::is_regular_file(stage / ".editorconfig"));

  LaunchFrom(Installed("bin/stageview"), stage);
  const auto viewer = StartViewerAtTitle();
  const StageMap starter = ReadStageMap(stage / "media/mapdata.txt");
  EnterMapView(viewer.window, starter);
  EXPECT_EQ(Art().Mismatches(Screenshot(viewer.window), starter, 0).size(), 0u);
}

TEST_F(InstallTest, InitWithoutTheInstalledSampleStageSaysSoAndMakesNothing) {
  fs::remove_all(Installed("share/stageview/media"));
  const ToolRun init = Run({Installed("bin/stagetool"), "init", "mystage"}, Elsewhere());
  EXPECT_EQ(init.status, 2);
  EXPECT_EQ(init.errors, "stagetool: cannot read " + Installed("share/stageview/media/mapdata.txt") +
                             ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(Elsewhere() / "mystage"));
}

// The copy in the build tree has no share/ beside it: it takes the source
// tree's media/.
TEST_F(InstallTest, BuildTreeStagetoolTakesTheSourceTreesSampleStage) {
  const ToolRun init = Run({STAGETOOL_BINARY, "init", "mystage"}, Elsewhere());
  ASSERT_EQ(init.status, 0) << init.errors;
  for (const char* file : {"mapdata.txt", "smp2_block.png", "smp2_knife.png"}) {
    EXPECT_EQ(Contents(Elsewhere() / "mystage/media" / file), Contents(fs::path(STAGEVIEW_MEDIA_DIR) / file)) << file;
  }
}

// Nothing of the machine the programs were built on is kept in them, so a
// path that another user could make again (a build under /tmp) is never
// looked at. A sanitizer build names each source file for its reports: it
// is held to the build folder and the source tree's sample stage only.
TEST_F(InstallTest, InstalledProgramsHoldNoPathOfTheBuild) {
#if defined(STAGEVIEW_SANITIZED)
  const std::vector<std::string> paths = {STAGEVIEW_BUILD_DIR, STAGEVIEW_MEDIA_DIR};
#else
  const std::vector<std::string> paths = {STAGEVIEW_BUILD_DIR, STAGEVIEW_SOURCE_DIR};
#endif
  for (const char* program : {"bin/stagetool", "bin/stageview", "libexec/stageview/stagetool-view"}) {
    const std::string bytes = Contents(Installed(program));
    ASSERT_FALSE(bytes.empty()) << program;
    for (const std::string& path : paths) EXPECT_EQ(bytes.find(path), std::string::npos) << program << ": " << path;
  }
}

// The installed view runs the installed window program, found from bin/,
// only while no one but root or this user can change it or a folder on the
// way; otherwise it says so in one line. A stand-in that prints its command
// line shows what was run.
TEST_F(InstallTest, ViewRunsTheInstalledWindowProgramOnlyWhileItIsTrusted) {
  const std::string program = Installed("libexec/stageview/stagetool-view");
  fs::copy_file("/bin/echo", program, fs::copy_options::overwrite_existing);
  fs::permissions(program, fs::perms(0755));
  const std::vector<std::string> view = {Installed("bin/stagetool"), "view", "stage.txt"};
  const ToolRun trusted = Run(view, Elsewhere());
  EXPECT_EQ(trusted.status, 0) << trusted.errors;
  EXPECT_EQ(trusted.out, "view --column 0 --zoom 1 -- stage.txt\n");

  struct Spoil {
    const char* path;
    std::function<int(const char*)> spoil;
    const char* why;
  };
  const auto mode = [](mode_t bits) { return [bits](const char* path) { return ::chmod(path, bits); }; };
  std::vector<Spoil> spoils = {{"libexec/stageview/stagetool-view", mode(0775), "is writable by its group"},
                               {"libexec/stageview", mode(0757), "is writable by others"},
                               {"libexec", mode(0777), "is writable by others"}};
  if (::geteuid() == 0) {
    spoils.push_back({"libexec/stageview/stagetool-view", [](const char* path) { return ::chown(path, 65534, 65534); },
                      "belongs to uid 65534, neither root nor this user"});
  }
  for (const Spoil& s : spoils) {
    const std::string path = Installed(s.path);
    ASSERT_EQ(s.spoil(path.c_str()), 0) << s.path;
    const ToolRun refused = Run(view, Elsewhere());
    EXPECT_EQ(refused.status, 255) << s.path;
    EXPECT_EQ(refused.out, "") << s.path;
    EXPECT_EQ(refused.errors, "stagetool: " + path + " " + s.why + "\n");
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    EXPECT_EQ(::chown(path.c_str(), ::geteuid(), ::getegid()), 0);
  }
}

TEST_F(InstallTest, ManualPagesRenderWithoutWarnings) {
  for (const auto& [page, expected] : {std::pair{"stageview.1.gz", "stagetool init mystage && cd mystage && stageview"},
                                       std::pair{"stagetool.1.gz", "stagetool init [DIR]"}}) {
    const ToolRun man = Run({"man", "--warnings", "-l", Installed("share/man/man1/") + page}, {}, {{"MANWIDTH", "80"}});
    EXPECT_EQ(man.status, 0) << page;
    EXPECT_EQ(man.errors, "") << page;
    EXPECT_NE(man.out.find(expected), std::string::npos) << page << ":\n" << man.out;
  }
}

// What bash offers after each command line, as the completion's own
// function works it out under bash-completion.
TEST_F(InstallTest, BashCompletionOffersCommandsAndTheirOptions) {
  const std::string complete = R"(source /usr/share/bash-completion/bash_completion
source "$1"
COMP_LINE=$2 COMP_POINT=${#2}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_stagetool stagetool "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
echo "${COMPREPLY[*]}")";
  const std::pair<const char*, const char*> cases[] = {
      {"stagetool ", "check render view init export import lsp --help --version"},
      {"stagetool ex", "export"},
      {"stagetool import -", "-o --output= --help"},
      {"stagetool in", "init"},
      {"stagetool view --", "--watch --column= --zoom= --editor= --goto= --help"},
      {"stagetool view --zoom ", "1 2 3 4"},
      {"stagetool check --", "--json --help"},
      {"stagetool render --sc", "--scale="},
      {"stagetool render --scale ", "0.5 1"},
      {"stagetool init --", "--help"},
  };
  for (const auto& [line, offered] : cases) {
    const ToolRun run = Run(
        {"bash", "-c", complete, "bash", Installed("share/bash-completion/completions/stagetool"), line}, Elsewhere());
    EXPECT_EQ(run.status, 0) << line << ": " << run.errors;
    EXPECT_EQ(run.out, std::string(offered) + "\n") << line;
  }
}

}  // namespace
}  // namespace e2e
