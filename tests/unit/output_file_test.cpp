// OutputFile's one look at a destination: what another user's file or link
// makes of it, on the last name or on the folders' way to it, what it
// refuses as `>` would, and root's rights; a refused destination leaves
// every file, mode and owner as it was, under /dev/ as anywhere else. Its
// temporary names cannot be planted ahead.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include "platform/output_file.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

constexpr uid_t kNobody = 65534;

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Everything under `root`, links not followed: each name's type, mode,
// owner and bytes or link target.
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // Error codes, not exceptions: a link loop is one of the scenes.
  std::error_code failure;
  for (fs::recursive_directory_iterator it(root, failure), end; !failure && it != end; it.increment(failure)) {
    const fs::directory_entry& entry = *it;
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string& shown = tree[entry.path().lexically_relative(root).string()];
    shown = std::to_string(info.st_mode) + " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
    if (S_ISLNK(info.st_mode))
      shown += " -> " + fs::read_symlink(entry.path()).string();
    else if (S_ISREG(info.st_mode))
      shown += " " + Contents(entry.path());
  }
  return tree;
}

// A second user besides nobody, to own what nobody and root did not make.
uid_t OtherUser() {
  const passwd* daemon = ::getpwnam("daemon");
  return daemon != nullptr ? daemon->pw_uid : 1;
}

// The user who writes: nobody where the test runs as root (which can then
// give files to root, to nobody and to a third user), else the test's own.
struct Scene {
  explicit Scene(const ScratchDir& dir) : root(dir.Path()) {
    ::chmod(root.c_str(), 0755);
    dir.MakeDir("mine");
    dir.MakeDir("shared");
    ::chmod((root / "shared").c_str(), 01777);
    Give("mine", User());
  }
  static bool AsRoot() { return ::geteuid() == 0; }
  static uid_t User() { return AsRoot() ? kNobody : ::geteuid(); }
  // Where the test is not root, everything is its own already.
  void Give(const std::string& name, uid_t owner) const {
    if (AsRoot()) {
      ASSERT_EQ(::lchown((root / name).c_str(), owner, owner), 0) << name;
    }
  }
  void File(const std::string& name, const std::string& bytes, mode_t mode, uid_t owner) const {
    std::ofstream(root / name, std::ios::binary) << bytes;
    ASSERT_EQ(::chmod((root / name).c_str(), mode), 0);
    Give(name, owner);
  }
  void Link(const std::string& name, const std::string& target, uid_t owner) const {
    fs::create_symlink(target, root / name);
    Give(name, owner);
  }

  fs::path root;
};

// Writes `path` as Scene::User(), in a child process: "written" when it
// was, else the error. A refusal comes from Open, before anything is
// written (a render opens its output before it draws).
std::string WriteAsUser(const std::string& path) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  const int status = testing::RunAsNobody([&] {
    ::close(ends[0]);
    std::string error;
    OutputFile file;
    if (file.Open(path, error))
      error = file.Write("the new picture", error) && file.Commit(error) ? "written" : "opened, then " + error;
    std::string unsaid;
    return WriteAll(ends[1], error, unsaid) ? 0 : 1;
  });
  ::close(ends[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  return said;
}

struct RefusalCase {
  const char* name;
  bool needsRoot;  // to make a file or link of another user's
  std::function<void(const Scene&)> make;
  const char* destination;
  const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Where the scene is made: the system's temporary folder, or under /dev/,
// whose names once bypassed the look (a sticky, world-writable /dev/shm is
// /tmp's kind).
struct Place {
  const char* name;
  const char* folder;  // empty: the system's temporary folder
};

void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

class OutputRefusal : public ::testing::TestWithParam<std::tuple<RefusalCase, Place>> {};

TEST_P(OutputRefusal, SaysWhyAndChangesNothing) {
  const auto& [c, place] = GetParam();
  if (c.needsRoot && !Scene::AsRoot()) GTEST_SKIP() << "needs root, to make another user's file";
  if (*place.folder != '\0' && !fs::is_directory(place.folder)) GTEST_SKIP() << "no " << place.folder;
  const ScratchDir dir = *place.folder == '\0' ? ScratchDir() : ScratchDir(place.folder);
  const Scene scene(dir);
  c.make(scene);
  const auto before = Tree(scene.root);

  const std::string destination = (scene.root / c.destination).string();
  EXPECT_EQ(WriteAsUser(destination), "cannot write " + destination + ": " + c.reason)
      << testing::StickyFolderProtections();
  EXPECT_EQ(Tree(scene.root), before);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, OutputRefusal,
    ::testing::Combine(::testing::Values(RefusalCase{"OwnReadOnlyFile", false,
                                  [](const Scene& s) { s.File("mine/ro.png", "kept", 0444, Scene::User()); },
                                  "mine/ro.png", "Permission denied"},
                      RefusalCase{"RootsFileInTheUsersFolder", true,
                                  [](const Scene& s) { s.File("mine/root.png", "kept", 0640, 0); }, "mine/root.png",
                                  "Permission denied"},
                      RefusalCase{"OwnReadOnlyFileThroughOwnLink", false,
                                  [](const Scene& s) {
                                    s.File("mine/ro.png", "kept", 0444, Scene::User());
                                    s.Link("mine/link.png", "ro.png", Scene::User());
                                  },
                                  "mine/link.png", "Permission denied"},
                      // Linux itself refuses to follow such a link under
                      // fs.protected_symlinks; it is refused whatever that setting.
                      RefusalCase{"AnotherUsersLinkInAStickySharedFolder", true,
                                  [](const Scene& s) {
                                    s.File("mine/notes.txt", "my notes", 0600, Scene::User());
                                    s.Link("shared/out.png", (s.root / "mine/notes.txt").string(), OtherUser());
                                  },
                                  "shared/out.png", "Permission denied"},
                      // Writable, but the rename could not take the name from its owner.
                      RefusalCase{"AnotherUsersFileInAStickySharedFolder", true,
                                  [](const Scene& s) { s.File("shared/out.png", "theirs", 0666, OtherUser()); },
                                  "shared/out.png", "Operation not permitted"},
                      RefusalCase{"LinkLoop", false,
                                  [](const Scene& s) {
                                    s.Link("mine/a.png", "b.png", Scene::User());
                                    s.Link("mine/b.png", "a.png", Scene::User());
                                  },
                                  "mine/a.png", "Too many levels of symbolic links"},
                      // The same rule holds for the folders on the way.
                      RefusalCase{"AnotherUsersFolderLinkInAStickySharedFolder", true,
                                  [](const Scene& s) {
                                    s.File("mine/out.png", "my picture", 0600, Scene::User());
                                    s.Link("shared/outdir", (s.root / "mine").string(), OtherUser());
                                  },
                                  "shared/outdir/out.png", "Permission denied"},
                      // ... however the shared folder was reached.
                      RefusalCase{"AnotherUsersFolderLinkBeyondTheUsersOwnLink", true,
                                  [](const Scene& s) {
                                    s.Link("mine/via", "../shared", Scene::User());
                                    s.Link("shared/outdir", "../mine", OtherUser());
                                  },
                                  "mine/via/outdir/out.png", "Permission denied"},
                      RefusalCase{"FolderLinkLoop", false,
                                  [](const Scene& s) {
                                    s.Link("mine/a", "b", Scene::User());
                                    s.Link("mine/b", "a", Scene::User());
                                  },
                                  "mine/a/out.png", "Too many levels of symbolic links"}),
                       ::testing::Values(Place{"InTheTemporaryFolder", ""}, Place{"UnderDevShm", "/dev/shm"})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Links the user may follow: their own in a sticky shared folder, and the
// folder owner's, as the last name or as a folder on the way. The file the
// link leads to is replaced and keeps its mode.
TEST(OutputFile, FollowsTheUsersOwnLinkAndTheFolderOwnersInAStickyFolder) {
  if (!Scene::AsRoot()) GTEST_SKIP() << "needs root, to give the folder and the links their owners";
  for (const bool linkOfTheFolderOwner : {false, true}) {
    for (const bool folderLink : {false, true}) {
      SCOPED_TRACE(std::string(linkOfTheFolderOwner ? "the folder owner's" : "the user's own") +
                   (folderLink ? " link to a folder" : " link to the file"));
      const ScratchDir dir;
      const Scene scene(dir);
      scene.File("mine/notes.txt", "old", 0640, Scene::User());
      const uid_t linkOwner = linkOfTheFolderOwner ? OtherUser() : Scene::User();
      if (folderLink)
        scene.Link("shared/outdir", (scene.root / "mine").string(), linkOwner);
      else
        scene.Link("shared/out.png", (scene.root / "mine/notes.txt").string(), linkOwner);
      if (linkOfTheFolderOwner) scene.Give("shared", OtherUser());

      const char* destination = folderLink ? "shared/outdir/notes.txt" : "shared/out.png";
      EXPECT_EQ(WriteAsUser((scene.root / destination).string()), "written");
      EXPECT_EQ(Contents(scene.root / "mine/notes.txt"), "the new picture");
      struct stat info {};
      ASSERT_EQ(::lstat((scene.root / "mine/notes.txt").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0640u);
      EXPECT_EQ(info.st_uid, Scene::User());
    }
  }
}

// A name under /dev/ that is not a descriptor's is replaced as anywhere
// else, not truncated in place: the file's other hard link keeps the old
// bytes, and the new file keeps its mode.
TEST(OutputFile, FileUnderDevIsReplacedNotTruncated) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const ScratchDir dir("/dev/shm");
  dir.Write("out.png", "old");
  const fs::path out = fs::path(dir.Path()) / "out.png";
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  fs::create_hard_link(out, fs::path(dir.Path()) / "other-name.png");
  std::string error;
  ASSERT_TRUE(WriteWholeFile(out.string(), "new", error)) << error;
  EXPECT_EQ(Contents(out), "new");
  EXPECT_EQ(Contents(fs::path(dir.Path()) / "other-name.png"), "old");
  EXPECT_EQ(fs::status(out).permissions(), fs::perms(0640));
}

// Temporary names cannot be planted ahead: with the names a counter after
// the process id would give already taken, the file is still written, and
// no planted name is touched.
TEST(OutputFile, PlantedTemporaryNamesBlockNothing) {
  const ScratchDir dir;
  constexpr int kPlanted = 100;
  for (int n = 0; n < kPlanted; ++n)
    dir.Write(".stagetool-" + std::to_string(::getpid()) + "-" + std::to_string(n), "planted");
  std::string error;
  EXPECT_TRUE(WriteWholeFile(dir.Path() + "/out.png", "the new picture", error)) << error;
  EXPECT_EQ(Contents(fs::path(dir.Path()) / "out.png"), "the new picture");
  int planted = 0;
  int others = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    ++(Contents(entry.path()) == "planted" ? planted : others);
  EXPECT_EQ(planted, kPlanted);
  EXPECT_EQ(others, 1) << "out.png alone";
}

// Root writes any file, as `>` lets it: a read-only file is replaced and
// keeps its mode and owner.
TEST(OutputFile, RootReplacesAReadOnlyFileAsRedirectionWould) {
  if (!Scene::AsRoot()) GTEST_SKIP() << "runs as root only";
  const ScratchDir dir;
  const Scene scene(dir);
  scene.File("mine/ro.png", "old", 0444, OtherUser());
  std::string error;
  ASSERT_TRUE(WriteWholeFile((scene.root / "mine/ro.png").string(), "new", error)) << error;
  struct stat info {};
  ASSERT_EQ(::lstat((scene.root / "mine/ro.png").c_str(), &info), 0);
  EXPECT_EQ(Contents(scene.root / "mine/ro.png"), "new");
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_EQ(info.st_uid, OtherUser());
}

}  // namespace
}  // namespace sv
