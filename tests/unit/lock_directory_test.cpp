// The single-instance guard on POSIX: where it lives, who may hold it, and
// that it goes away with the process that held it.
#include "platform/lock_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/instance_lock.h"
#include "tests/support/test_files.h"

namespace sv {
namespace {

using testing::ScratchDir;

// lstat reports on a symbolic link itself, not its target. The mask drops the file type and keeps
// the permission, set-id and sticky bits, so a directory's 040700 comes back as 0700.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A failed ASSERT returns from this helper only. The caller runs on, with the failure already
// recorded against the test.
void MakeDirWithMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;  // chmod, unlike mkdir, ignores the umask
}

// The target is a real directory with mode 0700, so the link is the one thing a check can object
// to.
void MakeLinkToPrivateDir(const std::string& path) {
  MakeDirWithMode(path + "-target", 0700);
  ASSERT_EQ(symlink((path + "-target").c_str(), path.c_str()), 0) << path;
}

// If creat fails it returns -1, and close(-1) fails too, so the one assertion covers both calls.
void MakeFile(const std::string& path) { ASSERT_EQ(close(creat(path.c_str(), 0600)), 0) << path; }

TEST(InstanceLock, LockFileIsForTheUserAlone) {
  ScratchDir scratch;
  std::string error;
  InstanceLock lock;
  ASSERT_TRUE(lock.Acquire(scratch.Path(), error)) << error;
  EXPECT_EQ(ModeOf(scratch.Path() + "/" + kLockFileName), 0600u);
}

// The child takes the lock and reports through the pipe, then sleeps. The parent's read blocks
// until that byte arrives, so its own attempt cannot come before the child's.
TEST(InstanceLock, LockDiesWithAProcessThatIsKilled) {
  ScratchDir scratch;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    InstanceLock lock;
    std::string childError;
    const char taken = lock.Acquire(scratch.Path(), childError) ? '1' : '0';
    // _exit ends the child without running destructors or the rest of the test program, which fork
    // has copied into it.
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    pause();  // killed from outside, never released in an orderly way
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before writing makes read return 0
  // instead of blocking forever.
  close(ready[1]);
  char taken = '0';
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);

  std::string error;
  InstanceLock mine;
  // EXPECT rather than ASSERT, so that a failure here still reaches the kill and waitpid below and
  // leaves no sleeping child behind.
  EXPECT_EQ(taken, '1');
  EXPECT_FALSE(mine.Acquire(scratch.Path(), error));
  EXPECT_EQ(error, kAlreadyRunning);
  kill(holder, SIGKILL);
  int status = 0;
  // Waiting for the child's end keeps the next Acquire from racing with its death.
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(mine.Acquire(scratch.Path(), error)) << error;
}

void MakePrivateDir(const std::string& path) { MakeDirWithMode(path, 0700); }

// Adding 4242 just gives a different user id: run as root, 0 becomes 4242. A group of -1 leaves
// the group as it is.
void MakeSomeoneElsesDir(const std::string& path) {
  MakeDirWithMode(path, 0700);
  ASSERT_EQ(chown(path.c_str(), getuid() + 4242, static_cast<gid_t>(-1)), 0);
}

// `make` gets a path where nothing exists yet. `why` is checked twice, as the whole answer of
// WhyNotPrivate and as the tail of the error from Acquire, so both must keep the same wording.
struct LockDirCase {
  const char* name;
  void (*make)(const std::string& path);
  const char* why;  // "" when accepted
  bool needsRoot = false;
};

class LockDirectoryKind : public ::testing::TestWithParam<LockDirCase> {};

TEST_P(LockDirectoryKind, OnlyAPrivateRealDirectoryIsAccepted) {
  const LockDirCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
  ScratchDir scratch;
  const std::string dir = scratch.Path() + "/lockdir";
  c.make(dir);
  EXPECT_EQ(WhyNotPrivate(dir, getuid()), c.why);

  std::string error;
  InstanceLock lock;
  EXPECT_EQ(lock.Acquire(dir, error), std::string(c.why).empty());
  if (!std::string(c.why).empty()) {
    EXPECT_EQ(error, "unsafe lock directory " + dir + ": " + c.why);
  }
}

// 0770 sets the write bit for the group and 0702 the one for others, so a check that looks at only
// one of them fails a row. The Missing row creates nothing and expects the system's own text for
// ENOENT.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LockDirectoryKind,
    ::testing::Values(LockDirCase{"PrivateDirectory", MakePrivateDir, ""},
                      LockDirCase{"GroupMayWrite", [](const std::string& p) { MakeDirWithMode(p, 0770); },
                                  "writable by group or others"},
                      LockDirCase{"OthersMayWrite", [](const std::string& p) { MakeDirWithMode(p, 0702); },
                                  "writable by group or others"},
                      LockDirCase{"SymlinkToAPrivateDirectory", MakeLinkToPrivateDir, "a symbolic link"},
                      LockDirCase{"RegularFile", MakeFile, "not a directory"},
                      LockDirCase{"Missing", [](const std::string&) {}, "No such file or directory"},
                      LockDirCase{"SomeoneElses", MakeSomeoneElsesDir, "owned by another user", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The link's target does not exist, so an open that followed the link and created the file would
// leave `elsewhere` behind. That is what the access check at the end looks for.
TEST(InstanceLock, PlantedSymlinkInPlaceOfTheLockFileIsNotFollowed) {
  ScratchDir scratch;
  const std::string elsewhere = scratch.Path() + "/elsewhere";
  ASSERT_EQ(symlink(elsewhere.c_str(), (scratch.Path() + "/" + kLockFileName).c_str()), 0);
  std::string error;
  InstanceLock lock;
  EXPECT_FALSE(lock.Acquire(scratch.Path(), error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  EXPECT_NE(access(elsewhere.c_str(), F_OK), 0) << "nothing was created through the link";
}

// Makes `path` as another user (nobody), then gives it `mode`.
void MakeDirAsOtherUser(const std::string& path, mode_t mode) {
  // The lambda's 0 or 1 comes back inside a wait status, hence the WIFEXITED test before the exit
  // code is read. chmod follows mkdir because the umask may have cut the mode.
  const int status =
      testing::RunAsNobody([&] { return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0 ? 0 : 1; });
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "nobody could not make " << path;
}

// One user's places in a scratch folder that others may pass through:
// run/ stands for /run/user, home/ for the user's home (private, empty at
// first), shared/ for a sticky folder anyone may write to, as /tmp is.
class World {
 public:
  // Mode 0755 on the scratch folder lets another user pass through to shared/. The check is an
  // EXPECT because the fatal ASSERT macros return from the function, which a constructor does not
  // allow.
  World() {
    EXPECT_EQ(chmod(scratch_.Path().c_str(), 0755), 0);
    MakeDirWithMode(Path("run"), 0755);
    MakeDirWithMode(Path("home"), 0700);
    MakeDirWithMode(Path("shared"), 01777);
  }

  // `relative` with {w} and {uid} filled in, inside the world unless it
  // starts with "relative:", which gives the rest as it stands.
  std::string Path(std::string relative) const {
    // An empty string stands for an unset variable or a refused directory. Turning it into the
    // scratch folder's own path would lose that meaning.
    if (relative.empty()) return relative;
    const std::string asGiven = "relative:";
    // rfind with position 0 matches at the start only, so this is a prefix test: "relative:xdg"
    // gives "xdg".
    if (relative.rfind(asGiven, 0) == 0) return relative.substr(asGiven.size());
    return Fill(scratch_.Path() + "/" + relative);
  }
  // Serves expected error texts as well as paths. For user 1000, "run/{uid}" becomes "run/1000". A
  // value must not contain its own key, or the replacing loop would never end.
  std::string Fill(std::string text) const {
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{w}", scratch_.Path()},
                                     std::pair<std::string, std::string>{"{uid}", std::to_string(getuid())}}) {
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
  }

  // runtimeRoot points into the world in place of /run/user, so the result does not depend on
  // which runtime directories the machine has.
  LockPlaces Places(const char* runtimeDir, const char* cacheHome, const char* home) const {
    LockPlaces places;
    places.runtimeRoot = Path("run");
    places.runtimeDir = Path(runtimeDir);
    places.cacheHome = Path(cacheHome);
    places.home = Path(home);
    return places;
  }

 private:
  ScratchDir scratch_;
};

// Both constants are patterns relative to the world and have to go through World::Path before use.
constexpr const char* kRuntime = "run/{uid}";
constexpr const char* kInHome = "home/.cache/stageview";

// The path fields go through World::Path and `error` through World::Fill, so both may use {w} and
// {uid}. In the tables below each row leaves either `expected` or `error` empty.
struct PlaceCase {
  const char* name;
  void (*setUp)(const World& w);  // beyond run/, an empty private home/ and shared/
  const char* runtimeDir;         // XDG_RUNTIME_DIR; "" when unset
  const char* cacheHome;          // XDG_CACHE_HOME; "" when unset
  const char* home;
  const char* expected;  // the lock directory; "" when refused
  const char* error;     // the refusal
};

// Each case gets a new World, so folders made for one row cannot affect the next. A directory that
// is found must come with an empty error, pass WhyNotPrivate and let a lock be taken in it; a
// refusal ends after the two comparisons.
void ExpectLockDirectory(const PlaceCase& c) {
  World world;
  c.setUp(world);
  std::string error;
  const std::string dir = LockDirectory(world.Places(c.runtimeDir, c.cacheHome, c.home), getuid(), error);
  EXPECT_EQ(dir, world.Path(c.expected)) << c.name;
  EXPECT_EQ(error, world.Fill(c.error)) << c.name;
  if (dir.empty()) return;
  EXPECT_EQ(WhyNotPrivate(dir, getuid()), "") << c.name;
  InstanceLock lock;
  EXPECT_TRUE(lock.Acquire(dir, error)) << c.name << ": " << error;
}

void Nothing(const World&) {}
void OwnRuntime(const World& w) { MakeDirWithMode(w.Path(kRuntime), 0700); }
void PrivateXdg(const World& w) { MakeDirWithMode(w.Path("xdg"), 0700); }

// The rows pin down the order of the search and what a bad candidate does to it. An unsuitable
// runtime directory is passed over and the search goes on, while an unsuitable cache, home or lock
// folder ends it with an error. A relative XDG_CACHE_HOME counts as unset, but one that is merely
// missing gets created.
TEST(LockDirectory, OnePlacePerUserThatNoOtherUserCouldMakeFirst) {
  const PlaceCase cases[] = {
      // Sessions with and without XDG_RUNTIME_DIR meet in the login's runtime directory.
      {"own runtime dir, XDG_RUNTIME_DIR unset", OwnRuntime, "", "", "home", kRuntime, ""},
      {"own runtime dir, XDG_RUNTIME_DIR names it", OwnRuntime, kRuntime, "", "home", kRuntime, ""},
      {"own runtime dir, XDG_RUNTIME_DIR names another private dir",
       [](const World& w) {
         // Both directories are private, so only the order of the search decides, and the login's
         // directory has to win over the variable.
         MakeDirWithMode(w.Path(kRuntime), 0700);
         MakeDirWithMode(w.Path("xdg"), 0700);
       },
       "xdg", "", "home", kRuntime, ""},
      {"runtime dir a symlink", [](const World& w) { MakeLinkToPrivateDir(w.Path(kRuntime)); }, "", "", "home", kInHome,
       ""},
      {"runtime dir writable by others", [](const World& w) { MakeDirWithMode(w.Path(kRuntime), 0777); }, "", "",
       "home", kInHome, ""},
      // Without one, a private XDG_RUNTIME_DIR.
      {"private XDG_RUNTIME_DIR", PrivateXdg, "xdg", "", "home", "xdg", ""},
      {"XDG_RUNTIME_DIR relative", PrivateXdg, "relative:xdg", "", "home", kInHome, ""},
      {"XDG_RUNTIME_DIR group-writable", [](const World& w) { MakeDirWithMode(w.Path("xdg"), 0770); }, "xdg", "",
       "home", kInHome, ""},
      {"XDG_RUNTIME_DIR a symlink", [](const World& w) { MakeLinkToPrivateDir(w.Path("xdg")); }, "xdg", "", "home",
       kInHome, ""},
      {"XDG_RUNTIME_DIR missing", Nothing, "xdg", "", "home", kInHome, ""},
      // Else a private folder in the user's own cache folder.
      {"nothing set", Nothing, "", "", "home", kInHome, ""},
      {"lock folder already there",
       [](const World& w) {
         // mkdir makes one level at a time, so the parent has to come first.
         MakeDirWithMode(w.Path("home/.cache"), 0700);
         MakeDirWithMode(w.Path(kInHome), 0700);
       },
       "", "", "home", kInHome, ""},
      {"cache folder a symlink of the user's own", [](const World& w) { MakeLinkToPrivateDir(w.Path("home/.cache")); },
       "", "", "home", kInHome, ""},
      {"XDG_CACHE_HOME", [](const World& w) { MakeDirWithMode(w.Path("cache"), 0700); }, "", "cache", "home",
       "cache/stageview", ""},
      {"XDG_CACHE_HOME missing", Nothing, "", "cache", "home", "cache/stageview", ""},
      {"XDG_CACHE_HOME relative", Nothing, "", "relative:cache", "home", kInHome, ""},
      {"lock folder a symlink",
       [](const World& w) {
         // The cache folder itself is private here and in the next two rows, which leaves the lock
         // folder as the sole cause of the refusal.
         MakeDirWithMode(w.Path("home/.cache"), 0700);
         MakeLinkToPrivateDir(w.Path(kInHome));
       },
       "", "", "home", "", "unsafe lock directory {w}/home/.cache/stageview: a symbolic link"},
      {"lock folder group-writable",
       [](const World& w) {
         MakeDirWithMode(w.Path("home/.cache"), 0700);
         MakeDirWithMode(w.Path(kInHome), 0770);
       },
       "", "", "home", "", "unsafe lock directory {w}/home/.cache/stageview: writable by group or others"},
      {"lock folder a file",
       [](const World& w) {
         MakeDirWithMode(w.Path("home/.cache"), 0700);
         MakeFile(w.Path(kInHome));
       },
       "", "", "home", "", "unsafe lock directory {w}/home/.cache/stageview: not a directory"},
      {"cache folder writable by others", [](const World& w) { MakeDirWithMode(w.Path("home/.cache"), 0777); }, "", "",
       "home", "", "cannot keep the lock in {w}/home/.cache: writable by group or others"},
      {"cache folder a file", [](const World& w) { MakeFile(w.Path("home/.cache")); }, "", "", "home", "",
       "cannot keep the lock in {w}/home/.cache: not a directory"},
      {"home missing", Nothing, "", "", "nohome", "", "cannot keep the lock in {w}/nohome: No such file or directory"},
      {"home writable by others", [](const World& w) { ASSERT_EQ(chmod(w.Path("home").c_str(), 0777), 0); }, "", "",
       "home", "", "cannot keep the lock in {w}/home: writable by group or others"},
      {"no home", Nothing, "", "", "", "", "cannot keep the lock: user {uid} has no home folder"},
  };
  // A failed setup step or comparison does not stop the loop, so the later rows still run.
  for (const PlaceCase& c : cases) ExpectLockDirectory(c);
}

TEST(LockDirectory, PlacesAnotherUserMadeArePassedOverOrRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  const PlaceCase cases[] = {
      {"runtime dir made by another user",
       [](const World& w) {
         // The World makes run/ with mode 0755, where nobody could not create anything. With 01777
         // it can, and the mode 0700 given below leaves the owner as the only thing wrong.
         ASSERT_EQ(chmod(w.Path("run").c_str(), 01777), 0);
         MakeDirAsOtherUser(w.Path(kRuntime), 0700);
       },
       "", "", "home", kInHome, ""},
      {"XDG_RUNTIME_DIR made by another user", [](const World& w) { MakeDirAsOtherUser(w.Path("shared/rt"), 0700); },
       "shared/rt", "", "home", kInHome, ""},
      {"XDG_CACHE_HOME made by another user", [](const World& w) { MakeDirAsOtherUser(w.Path("shared/cache"), 0700); },
       "", "shared/cache", "home", "", "cannot keep the lock in {w}/shared/cache: owned by another user"},
      {"lock folder made by another user",
       [](const World& w) {
         // Once open to all, the cache folder was made private again.
         ASSERT_EQ(chmod(w.Path("home").c_str(), 0755), 0);
         MakeDirWithMode(w.Path("home/.cache"), 0777);
         MakeDirAsOtherUser(w.Path(kInHome), 0700);
         // Back at 0700 and owned by this user, the cache folder passes its own check, so the
         // refusal must come from the owner of the lock folder inside it.
         ASSERT_EQ(chmod(w.Path("home/.cache").c_str(), 0700), 0);
       },
       "", "", "home", "", "unsafe lock directory {w}/home/.cache/stageview: owned by another user"},
      {"home of another user", [](const World& w) { MakeDirAsOtherUser(w.Path("shared/theirs"), 0755); }, "", "",
       "shared/theirs", "", "cannot keep the lock in {w}/shared/theirs: owned by another user"},
  };
  for (const PlaceCase& c : cases) ExpectLockDirectory(c);
}

// Neither .cache nor the folder inside it exists at the start, so both modes read here are the
// ones LockDirectory gave.
TEST(LockDirectory, MadeFoldersAreForTheUserAlone) {
  World world;
  std::string error;
  const std::string dir = LockDirectory(world.Places("", "", "home"), getuid(), error);
  ASSERT_EQ(dir, world.Path(kInHome)) << error;
  EXPECT_EQ(ModeOf(world.Path("home/.cache")), 0700u);
  EXPECT_EQ(ModeOf(dir), 0700u);
}

// The first lock is taken in run/{uid}. With the variable unset, or naming another private
// directory, the search must still end there and meet that lock.
TEST(LockDirectory, SessionsWithAndWithoutRuntimeDirShareOneLock) {
  World world;
  MakeDirWithMode(world.Path(kRuntime), 0700);
  MakeDirWithMode(world.Path("xdg"), 0700);
  std::string error;
  InstanceLock login;
  ASSERT_TRUE(login.Acquire(LockDirectory(world.Places(kRuntime, "", "home"), getuid(), error), error)) << error;
  for (const char* runtimeDir : {"", "xdg"}) {
    InstanceLock other;
    EXPECT_FALSE(other.Acquire(LockDirectory(world.Places(runtimeDir, "", "home"), getuid(), error), error))
        << runtimeDir;
    // LockDirectory has returned before Acquire starts, so the text left in `error` is from
    // Acquire. The exact match shows that the lock was taken, not that the lookup failed.
    EXPECT_EQ(error, kAlreadyRunning) << runtimeDir;
  }
}

// Sets environment variables for one test; nullptr unsets.
class EnvironmentFor {
 public:
  // The old value is copied before the change, since setenv may invalidate the pointer from
  // getenv. nullopt records that the variable was unset, which differs from being set to an empty
  // string.
  EnvironmentFor(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = getenv(name);
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
  }
  // Values go back in the order they were listed, so a name should appear only once: with a
  // repeat, the last one restored would be the first new value.
  ~EnvironmentFor() {
    for (const auto& [name, value] : saved_) value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  // A copy would restore the same variables a second time, at the end of its own life.
  EnvironmentFor(const EnvironmentFor&) = delete;
  EnvironmentFor& operator=(const EnvironmentFor&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The folder any user may make in /tmp for another is never used, so its
// owner cannot be kept from starting.
TEST(UserLockDirectory, IgnoresAFolderAnotherUserMadeInTmp) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can act as another user";
  const std::string planted = "/tmp/stageview-" + std::to_string(getuid());
  struct stat info {};
  // The folder is planted only where nothing exists, and only then removed again below. lstat also
  // counts a dangling link as something there.
  const bool plant = lstat(planted.c_str(), &info) != 0;
  if (plant) MakeDirAsOtherUser(planted, 0777);
  World world;
  std::string error;
  std::string dir;
  {
    // The temporary string behind c_str() lives until this declaration is complete, and setenv has
    // copied it by then. The block limits the changed environment to the one call that needs it.
    EnvironmentFor session(
        {{"XDG_RUNTIME_DIR", nullptr}, {"XDG_CACHE_HOME", nullptr}, {"HOME", world.Path("home").c_str()}});
    dir = UserLockDirectory(error);
  }
  if (plant) rmdir(planted.c_str());
  const std::string runtime = "/run/user/" + std::to_string(getuid());
  // Two answers are right because this call looks at the real /run/user: a machine with a suitable
  // directory for this user gives that one, and others fall back to the world's home.
  EXPECT_TRUE(dir == runtime || dir == world.Path(kInHome)) << dir << ": " << error;
}

}  // namespace
}  // namespace sv
