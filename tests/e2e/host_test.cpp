// End-to-end tests of the program's start: banner, command line, run lock and
// exit status, with the exact bytes of standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/testfs.h"

namespace {

// Compares both streams byte for byte. Standard error has to be empty even for a failing run, so
// an error text belongs on standard output after the banner.
void expect_run(const ProgramRun& run, int status, const std::string& out) {
  EXPECT_EQ(run.status, status);
  EXPECT_EQ(run.out, out);
  EXPECT_EQ(run.err, "");
}

// A lock file held as a live run holds it (open, with an exclusive flock),
// for as long as the object lives.
class LiveLock {
 public:
  explicit LiveLock(const std::string& name) {
    fd_ = ::open(name.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd_, 0) << name;
    if (fd_ >= 0) {
      EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << name;
    }
  }
  LiveLock(const LiveLock&) = delete;
  LiveLock& operator=(const LiveLock&) = delete;
  ~LiveLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

TEST(HostTest, NoArgumentsIsACommandLineErrorAndReleasesTheLock) {
  TempDir dir;
  expect_run(run_corvanth({}, dir.path()), 10, kBanner + kCommandError);
  EXPECT_FALSE(file_present(dir.file("corvanth.sem")));
}

// In the third case the mark stands where the value of -game would be and in the last one it
// follows a full set of switches, yet the answer stays the usage with status 0, not a command line
// error.
TEST(HostTest, QuestionMarkAnywhereShowsTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"?"},
      {"?", "create"},
      {"create", "?"},
      {"turn", "-game", "?"},
      {"turn", "-game", "Alpha", "-PATH", "./", "?", "x"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    TempDir dir;
    expect_run(run_corvanth(args, dir.path()), 0, kBanner + kUsage);
    EXPECT_FALSE(file_present(dir.file("corvanth.sem")));
  }
}

// A lock that a live run holds makes every run wait for it (status 5); one
// that no run holds was left by a run that ended, and waiting would never
// help: status 13, naming the command that removes it.  Either is kept.
TEST(HostTest, PresentLockStopsEveryRunAndIsKept) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"?"}, {"turn", "-game", "Alpha"}, {"create"}}) {
    SCOPED_TRACE(args.size());
    TempDir dir;
    const std::string lock = dir.file("corvanth.sem");
    {
      LiveLock live(lock);
      expect_run(run_corvanth(args, dir.path()), 5, kBanner + kAlreadyRunning);
    }
    ASSERT_TRUE(file_present(lock));
    const std::string game = args.size() == 3 ? "Alpha" : "NAME";
    expect_run(run_corvanth(args, dir.path()), 13,
               kBanner + "! Lock corvanth.sem left by a run that ended: run "
                              "corvanth-admin recover -game " + game + "\n");
    EXPECT_TRUE(file_present(lock));
  }
}

// A lock that cannot be made at all (its directory is missing) is said, with
// the file, the call and the system's words, and nothing else is done.
TEST(HostTest, LockThatCannotBeMadeIsNamed) {
  TempDir dir;
  const std::string path = dir.path() + "/missing/";
  ProgramRun run = run_corvanth({"-path", path, "turn", "-game", "Alpha"}, dir.path());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, kBanner + "! " + path + "corvanth.sem: open: No such file or directory\n");
  EXPECT_FALSE(file_present(path));
}

TEST(HostTest, CommandLineErrors) {
  std::vector<std::string> eleven{"turn"};
  // Together with "turn" this makes twelve arguments, x1 to x11 after the command, and none of
  // them is "?", which would bring up the usage instead.
  for (int i = 1; i <= 11; ++i) eleven.push_back("x" + std::to_string(i));
  const std::vector<std::vector<std::string>> cases = {
      {"create", "-path"},
      {"turn", "-game", "Alpha", "-path"},
      {"-game", "Alpha"},
      eleven,
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    TempDir dir;
    expect_run(run_corvanth(args, dir.path()), 10, kBanner + kCommandError);
    EXPECT_FALSE(file_present(dir.file("corvanth.sem")));
  }
}

// Directories "a" and "b" in the working directory; a lock is put in "a", so a
// run that looks at "a" stops with 5 and one that looks at "b" goes on.
class HostPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dir(dir_.file("a"));
    make_dir(dir_.file("b"));
    locks_.emplace_back(new LiveLock(dir_.file("a/corvanth.sem")));
  }
  void hold(const std::string& name) { locks_.emplace_back(new LiveLock(name)); }
  ProgramRun run(const std::vector<std::string>& args, const char* env) {
    ProgramEnv e;
    if (env != nullptr) e = ProgramEnv{{{"CORVANTH", env}}, {}};
    return run_corvanth(args, dir_.path(), e);
  }
  void expect_lock_only_in_a() {
    EXPECT_TRUE(file_present(dir_.file("a/corvanth.sem")));
    EXPECT_FALSE(file_present(dir_.file("b/corvanth.sem")));
    EXPECT_FALSE(file_present(dir_.file("corvanth.sem")));
  }
  TempDir dir_;
  std::vector<std::unique_ptr<LiveLock>> locks_;
};

TEST_F(HostPathTest, EnvironmentNamesTheConfigurationDirectory) {
  expect_run(run({"?"}, "a/"), 5, kBanner + kAlreadyRunning);
  expect_run(run({"?"}, "b/"), 0, kBanner + kUsage);
  expect_lock_only_in_a();
}

TEST_F(HostPathTest, PathSwitchBeatsTheEnvironment) {
  expect_run(run({"?", "-path", "b/"}, "a/"), 0, kBanner + kUsage);
  expect_run(run({"-path", "a/", "?"}, "b/"), 5, kBanner + kAlreadyRunning);
  expect_lock_only_in_a();
}

TEST_F(HostPathTest, SecondPathSwitchCounts) {
  expect_run(run({"-path", "a/", "-path", "b/", "?"}, nullptr), 0, kBanner + kUsage);
  // The two values change places against the run above, so the status turns from 0 to 5, and the
  // different case of the second switch must not matter.
  expect_run(run({"-path", "b/", "-Path", "a/", "?"}, nullptr), 5, kBanner + kAlreadyRunning);
  expect_lock_only_in_a();
}

TEST_F(HostPathTest, WithoutEitherTheWorkingDirectoryIsUsed) {
  hold(dir_.file("corvanth.sem"));
  expect_run(run({"?"}, nullptr), 5, kBanner + kAlreadyRunning);
  expect_run(run({"?"}, ""), 5, kBanner + kAlreadyRunning);
}

// A path of 72 characters whose first 71 name a real directory: shortening it
// would lock that other directory.
TEST_F(HostPathTest, PathOverSeventyOneCharactersIsRefusedWithoutAnyLock) {
  std::string short_dir(70, 'd');             // "ddd...d/" is 71 characters
  std::string long_path = short_dir + "/e/";  // 73 characters
  make_dir(dir_.file(short_dir + "/e"));
  const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
      {{"?", "-path", long_path}, nullptr},
      {{"-path", long_path, "turn"}, "b/"},
      {{"create"}, long_path.c_str()},
      {{"?"}, long_path.c_str()},
  };
  for (const auto& [args, env] : cases) {
    SCOPED_TRACE(args.size());
    expect_run(run(args, env), 10, kBanner + kCommandError);
    EXPECT_FALSE(file_present(dir_.file(short_dir + "/corvanth.sem")));
    EXPECT_FALSE(file_present(dir_.file(long_path + "corvanth.sem")));
    expect_lock_only_in_a();
  }
  // A path of exactly 71 characters is used as it stands.
  expect_run(run({"?", "-path", short_dir + "/"}, "a/"), 0, kBanner + kUsage);
  hold(dir_.file(short_dir + "/corvanth.sem"));
  expect_run(run({"?"}, (short_dir + "/").c_str()), 5, kBanner + kAlreadyRunning);
}

}  // namespace
