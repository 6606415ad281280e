// The window program is opened through folders no one else can change:
// each way another user could put something in its place is refused in one
// line naming what is open to them, and the untouched layout opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/program_folder.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// The number is written out in the expected messages of the two cases that change an owner, so
// both places have to change together.
constexpr uid_t kAnotherUser = 65534;

struct TrustCase {
  const char* name;
  std::function<void(const std::string& root)> spoil;
  std::string error;  // '@' stands for the scratch root; empty: it opens
  // Set for the cases that give something to another user, which takes root; without it they are
  // skipped instead of failing in Chown.
  bool asRoot = false;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

void Chmod(const std::string& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path; }
void Chown(const std::string& path) { ASSERT_EQ(::lchown(path.c_str(), kAnotherUser, kAnotherUser), 0) << path; }

class OpenTrustedTable : public ::testing::TestWithParam<TrustCase> {};

// An installed layout in a scratch root: bin/, the program's folder, and
// libexec/stageview/program, reached from bin/ as the program reaches it.
TEST_P(OpenTrustedTable, RefusesWhatAnotherUserCouldChange) {
  const TrustCase& c = GetParam();
  if (c.asRoot && ::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ScratchDir dir;
  const std::string& root = dir.Path();
  dir.MakeDir("bin");
  dir.Write("libexec/stageview/program", "a program");
  // The modes are set outright because those given at creation depend on the umask: with 002 a new
  // folder would be 0775 and be refused for its group, whatever the case is about. This has to
  // come before spoil, or it would undo the case's change.
  for (const char* path : {"", "/bin", "/libexec", "/libexec/stageview", "/libexec/stageview/program"})
    Chmod(root + path, 0755);
  c.spoil(root);

  std::string error;
  // The path passes through bin, the root by way of "..", then libexec, stageview and program, and
  // the table has a refusal for each of them. O_PATH gives a descriptor without opening the file
  // for reading.
  const int fd = OpenTrusted(root + "/bin", "../libexec/stageview/program", O_PATH, error);
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(fd >= 0, c.error.empty());
  std::string expected = c.error;
  // One '@' is replaced, the first, so an expected message can name one path under the root.
  if (const std::size_t at = expected.find('@'); at != std::string::npos) expected.replace(at, 1, root);
  EXPECT_EQ(error, expected);
}

void Untouched(const std::string&) {}

// 0775 has the group's write bit and not the others', 0757 the reverse, so those cases can meet
// one message alone. 0777 on libexec sets both and the message wanted names others, so that check
// has to win over the one for the group.
INSTANTIATE_TEST_SUITE_P(
    Layouts, OpenTrustedTable,
    ::testing::Values(
        TrustCase{"Untouched", Untouched, ""},
        TrustCase{"ProgramWritableByItsGroup",
                  [](const std::string& root) { Chmod(root + "/libexec/stageview/program", 0775); },
                  "@/libexec/stageview/program is writable by its group"},
        TrustCase{"ProgramWritableByOthers",
                  [](const std::string& root) { Chmod(root + "/libexec/stageview/program", 0757); },
                  "@/libexec/stageview/program is writable by others"},
        TrustCase{"FolderOnTheWayWritableByOthers", [](const std::string& root) { Chmod(root + "/libexec", 0777); },
                  "@/libexec is writable by others"},
        TrustCase{"ProgramsOwnFolderWritableByItsGroup", [](const std::string& root) { Chmod(root + "/bin", 0775); },
                  "@/bin is writable by its group"},
        TrustCase{"InstallRootWritableByOthers", [](const std::string& root) { Chmod(root, 0757); },
                  "@ is writable by others"},
        TrustCase{"ProgramOfAnotherUser", [](const std::string& root) { Chown(root + "/libexec/stageview/program"); },
                  "@/libexec/stageview/program belongs to uid 65534, neither root nor this user", true},
        TrustCase{"FolderOfAnotherUser", [](const std::string& root) { Chown(root + "/libexec/stageview"); },
                  "@/libexec/stageview belongs to uid 65534, neither root nor this user", true},
        TrustCase{"ProgramIsALink",
                  [](const std::string& root) {
                    const std::string program = root + "/libexec/stageview/program";
                    // The program is moved and not rewritten, so its content, owner and mode stay
                    // as they were and the link is the one difference. The move also frees the
                    // name, without which create_symlink would fail.
                    fs::rename(program, root + "/elsewhere");
                    fs::create_symlink(root + "/elsewhere", program);
                  },
                  "@/libexec/stageview/program is a symbolic link"},
        TrustCase{"FolderIsALink",
                  [](const std::string& root) {
                    // The link is in the middle of the path and the program behind it is still a
                    // plain file with its mode unchanged, so a look at the last part alone would
                    // not refuse it.
                    fs::rename(root + "/libexec/stageview", root + "/elsewhere");
                    fs::create_directory_symlink(root + "/elsewhere", root + "/libexec/stageview");
                  },
                  "@/libexec/stageview is a symbolic link"},
        TrustCase{"ProgramMissing", [](const std::string& root) { fs::remove(root + "/libexec/stageview/program"); },
                  "cannot open @/libexec/stageview/program: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sv
