// Tests of the run lock: taken once, held until removed, never shared, also
// when many processes try to take it at the same moment.
#include "host/lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/testfs.h"

namespace {

TEST(LockTest, TakenOnceUntilRemoved) {
  TempDir dir;
  std::string path = dir.prefix();
  std::string lock = dir.file("corvanth.sem");
  EXPECT_EQ(lock_create(path.c_str()), 0);
  EXPECT_TRUE(file_present(lock));
  EXPECT_EQ(read_file(lock), "");
  EXPECT_EQ(lock_create(path.c_str()), 5);
  EXPECT_TRUE(file_present(lock));
  lock_remove(path.c_str());
  EXPECT_FALSE(file_present(lock));
  EXPECT_EQ(lock_create(path.c_str()), 0);
  lock_remove(path.c_str());
}

TEST(LockTest, LeftoverLockBlocksAndIsKept) {
  TempDir dir;
  write_file(dir.file("corvanth.sem"), "left by an interrupted run");
  EXPECT_EQ(lock_create(dir.prefix().c_str()), 5);
  EXPECT_EQ(read_file(dir.file("corvanth.sem")), "left by an interrupted run");
}

TEST(LockTest, MissingDirectoryCannotBeLocked) {
  TempDir dir;
  std::string path = dir.file("absent/");
  EXPECT_EQ(lock_create(path.c_str()), 3);
  EXPECT_FALSE(file_present(path));
}

// The path is used as it stands: a name without '/' is glued to the file name.
TEST(LockTest, PathIsAPlainPrefix) {
  TempDir dir;
  std::string prefix = dir.file("x-");
  EXPECT_EQ(lock_create(prefix.c_str()), 0);
  EXPECT_TRUE(file_present(dir.file("x-corvanth.sem")));
  lock_remove(prefix.c_str());
  EXPECT_FALSE(file_present(dir.file("x-corvanth.sem")));
}

// Many processes wait at a gate, then all try to take one directory's lock
// and none gives it back: exactly one may succeed.
TEST(LockTest, RacingProcessesTakeItExactlyOnce) {
  constexpr int kProcesses = 24;
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    std::string path = dir.prefix();
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char c;
        while (::read(gate[0], &c, 1) > 0) {
        }
        _exit(lock_create(path.c_str()));
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate for all of them at once
    int taken = 0, held = 0, other = 0;
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      switch (WEXITSTATUS(status)) {
        case 0:
          ++taken;
          break;
        case 5:
          ++held;
          break;
        default:
          ++other;
          break;
      }
    }
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(held, kProcesses - 1);
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(file_present(dir.file("corvanth.sem")));
  }
}

}  // namespace
