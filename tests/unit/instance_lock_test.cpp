// The single-instance guard: who may hold it, where it lives, and that it
// goes away with the process that held it.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "test_files.h"

namespace sv {
namespace {

using testing::ScratchDir;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

void MakeDirWithMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;  // chmod, unlike mkdir, ignores the umask
}

void MakeLinkToPrivateDir(const std::string& path) {
  MakeDirWithMode(path + "-target", 0700);
  ASSERT_EQ(symlink((path + "-target").c_str(), path.c_str()), 0) << path;
}

void MakeFile(const std::string& path) { ASSERT_EQ(close(creat(path.c_str(), 0600)), 0) << path; }

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  ScratchDir scratch;
  std::string error;
  InstanceLock first;
  InstanceLock second;
  ASSERT_TRUE(first.Acquire(scratch.Path(), error)) << error;
  EXPECT_FALSE(second.Acquire(scratch.Path(), error));
  EXPECT_EQ(error, kAlreadyRunning);
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(ModeOf(scratch.Path() + "/" + kLockFileName), 0600u);

  first.Release();
  EXPECT_TRUE(second.Acquire(scratch.Path(), error)) << error;
}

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
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    pause();  // killed from outside, never released in an orderly way
    _exit(0);
  }
  close(ready[1]);
  char taken = '0';
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  close(ready[0]);

  std::string error;
  InstanceLock mine;
  EXPECT_EQ(taken, '1');
  EXPECT_FALSE(mine.Acquire(scratch.Path(), error));
  EXPECT_EQ(error, kAlreadyRunning);
  kill(holder, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(mine.Acquire(scratch.Path(), error)) << error;
}

TEST(InstanceLock, OnlyAPrivateRealDirectoryIsAccepted) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* why;  // "" when accepted
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"private directory", [](const std::string& p) { MakeDirWithMode(p, 0700); }, ""},
      {"group may write", [](const std::string& p) { MakeDirWithMode(p, 0770); }, "writable by group or others"},
      {"others may write", [](const std::string& p) { MakeDirWithMode(p, 0702); }, "writable by group or others"},
      {"symlink to a private directory", MakeLinkToPrivateDir, "a symbolic link"},
      {"regular file", MakeFile, "not a directory"},
      {"missing", [](const std::string&) {}, "No such file or directory"},
      {"someone else's",
       [](const std::string& p) {
         MakeDirWithMode(p, 0700);
         ASSERT_EQ(chown(p.c_str(), getuid() + 4242, static_cast<gid_t>(-1)), 0);
       },
       "owned by another user", true},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;  // only root can give a directory away
    ScratchDir scratch;
    const std::string dir = scratch.Path() + "/lockdir";
    c.make(dir);
    EXPECT_EQ(WhyNotPrivate(dir, getuid()), c.why) << c.name;

    std::string error;
    InstanceLock lock;
    EXPECT_EQ(lock.Acquire(dir, error), std::string(c.why).empty()) << c.name;
    if (!std::string(c.why).empty()) {
      EXPECT_EQ(error, "unsafe lock directory " + dir + ": " + c.why) << c.name;
    }
  }
}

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

TEST(LockDirectory, RuntimeDirWhenPrivateOtherwiseAPrivateFallback) {
  struct Case {
    const char* name;
    const char* runtime;           // relative to the scratch folder; nullptr: unset
    mode_t runtimeMode;            // 0: do not make it
    bool runtimeIsSymlink;
    bool relativeValue;            // pass the value as given instead of absolute
    bool expectRuntime;
  };
  const Case cases[] = {
      {"private runtime dir", "run", 0700, false, false, true},
      {"unset", nullptr, 0, false, false, false},
      {"relative path", "run", 0700, false, true, false},
      {"group-writable runtime dir", "run", 0770, false, false, false},
      {"runtime dir is a symlink", "run", 0700, true, false, false},
      {"runtime dir missing", "run", 0, false, false, false},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    std::string runtime;
    if (c.runtime != nullptr) {
      runtime = scratch.Path() + "/" + c.runtime;
      const std::string made = c.runtimeIsSymlink ? runtime + "-target" : runtime;
      if (c.runtimeMode != 0) MakeDirWithMode(made, c.runtimeMode);
      if (c.runtimeIsSymlink) {
        ASSERT_EQ(symlink(made.c_str(), runtime.c_str()), 0);
      }
      if (c.relativeValue) runtime = c.runtime;
    }
    const std::string fallback = scratch.Path() + "/stageview-" + std::to_string(getuid());
    std::string error;
    const std::string dir = LockDirectory(c.runtime ? runtime.c_str() : nullptr, scratch.Path(), getuid(), error);
    EXPECT_EQ(dir, c.expectRuntime ? runtime : fallback) << c.name << ": " << error;
    if (!c.expectRuntime) {
      EXPECT_EQ(ModeOf(fallback), 0700u) << c.name;
    }
  }
}

TEST(LockDirectory, UnsafeFallbackIsRefused) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* why;
  };
  const Case cases[] = {
      {"group-writable", [](const std::string& p) { MakeDirWithMode(p, 0775); }, "writable by group or others"},
      {"symlink", MakeLinkToPrivateDir, "a symbolic link"},
      {"a file", MakeFile, "not a directory"},
  };
  for (const Case& c : cases) {
    ScratchDir scratch;
    const std::string fallback = scratch.Path() + "/stageview-" + std::to_string(getuid());
    c.make(fallback);
    std::string error;
    EXPECT_EQ(LockDirectory(nullptr, scratch.Path(), getuid(), error), "") << c.name;
    EXPECT_EQ(error, "unsafe lock directory " + fallback + ": " + c.why) << c.name;
  }
}

TEST(LockDirectory, ExistingPrivateFallbackIsReused) {
  ScratchDir scratch;
  const std::string fallback = scratch.Path() + "/stageview-" + std::to_string(getuid());
  MakeDirWithMode(fallback, 0700);
  std::string error;
  EXPECT_EQ(LockDirectory(nullptr, scratch.Path(), getuid(), error), fallback) << error;
}

}  // namespace
}  // namespace sv
