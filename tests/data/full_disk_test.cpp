// The record tables on a disk that fills up: files may not grow past their
// present size (a file size limit, in a child process).  Writes that the file
// layer still holds reach the disk only on close or pack, and a failure there
// is reported, never passed off as success; no live record is lost.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "data/tables.h"

namespace {

// Runs `body` in a child process in which no file may grow beyond `limit`
// bytes; returns the child's exit status.
int with_file_limit(long limit, const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
    rlimit lim{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(98);
    _exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <class Api>
class FullDiskTest : public TableTest<Api> {
 protected:
  void SetUp() override {
    TableTest<Api>::SetUp();
    this->insert_all({4, 2, 8, 6});
    ASSERT_EQ(this->insert(5, 1005), 0);
    ASSERT_EQ(Api::del(this->rec_), 0);
    Api::close();
  }
  long data_size() const { return static_cast<long>(read_file(this->data_path()).size()); }
};

TYPED_TEST_SUITE(FullDiskTest, TableApis);

TYPED_TEST(FullDiskTest, CloseReportsRecordsThatCouldNotReachTheDisk) {
  long limit = this->data_size();
  int status = with_file_limit(limit, [this] {
    if (TypeParam::open(this->prefix()) != 0 || this->insert(9, 1009) != 0) return 90;
    return TypeParam::close();
  });
  EXPECT_EQ(status, 3) << "the insert could not be written, so close fails";
  // What stood on the disk before is all still there.
  ASSERT_EQ(TypeParam::open(this->prefix()), 0);
  EXPECT_EQ(this->walk(KEY_ORDER), (std::vector<int>{2, 4, 5, 6, 8}));
}

TYPED_TEST(FullDiskTest, PackThatCannotWriteFailsAndKeepsEveryRecord) {
  // Room for the magic and one record of the scratch file, no more.
  long limit = 8 + TypeParam::kRecordSize;
  int status = with_file_limit(limit, [this] { return TypeParam::pack(this->prefix()); });
  EXPECT_NE(status, 0);
  EXPECT_NE(status, 98) << "the limit could not be set";
  ASSERT_EQ(TypeParam::pack(this->prefix()), 0);
  ASSERT_EQ(TypeParam::open(this->prefix()), 0);
  EXPECT_EQ(this->walk(KEY_ORDER), (std::vector<int>{2, 4, 6, 8}));
  EXPECT_EQ(this->walk(FILE_ORDER), (std::vector<int>{4, 2, 8, 6}));
}

}  // namespace
