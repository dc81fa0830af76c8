// Tests of the durable steps over directories: a file given a second name,
// or copied where the file system refuses links, never writing through the
// name it replaces.
#include "util/dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/fault_switch.h"
#include "support/testfs.h"

namespace {

ino_t inode_of(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(FileShareTest, LinksOrCopiesAndNeverWritesThroughTheNameItReplaces) {
  struct Case {
    int link_error;  // what every link fails with; 0: links work
    bool ok;
    Shared how;
  };
  const Case cases[] = {
      {0, true, Shared::kLinked},
      {EXDEV, true, Shared::kCopied},   // another file system
      {EPERM, true, Shared::kCopied},   // links not permitted (or not supported, on some)
      {EMLINK, true, Shared::kCopied},  // the file has as many names as it may
      {EOPNOTSUPP, true, Shared::kCopied},
      {EIO, false, Shared::kLinked},  // a failing disk: no copy hides it
      {ENOSPC, false, Shared::kLinked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link_error);
    TempDir d;
    std::string from = d.file("report.temp");
    std::string to = d.file("kept");
    std::string other = d.file("other");
    write_file(from, std::string(300000, 'r') + "end");
    write_file(other, "another file");
    // What stands under the name is a second name of another file.
    ASSERT_EQ(::link(other.c_str(), to.c_str()), 0);

    fault_link_error_set(c.link_error);
    Shared how = Shared::kLinked;
    bool ok = file_share(from.c_str(), to.c_str(), &how);
    fault_link_error_set(0);

    EXPECT_EQ(read_file(other), "another file") << "written through the replaced name";
    ASSERT_EQ(ok, c.ok);
    if (!ok) {
      EXPECT_FALSE(file_in_the_way(to.c_str())) << "a failure leaves nothing under the name";
      continue;
    }
    EXPECT_EQ(how, c.how);
    EXPECT_EQ(read_file(to), read_file(from));
    EXPECT_EQ(inode_of(to) == inode_of(from), c.how == Shared::kLinked);
  }
}

TEST(FileShareTest, StruckAtAnyCallLeavesTheWholeBytesOrNothing) {
  // With links and with links refused (the copy), every call that changes a
  // file fails in turn.
  for (int link_error : {0, EXDEV}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::to_string(link_error) + ", call " + std::to_string(n));
      TempDir d;
      std::string from = d.file("from");
      std::string to = d.file("to");
      write_file(from, std::string(70000, 'x'));
      write_file(to, "old");
      fault_link_error_set(link_error);
      fault_calls_set(n, FaultAction::kFail);
      bool ok = file_share(from.c_str(), to.c_str());
      long calls = fault_calls_count();
      fault_calls_set(0);
      fault_link_error_set(0);
      EXPECT_EQ(read_file(from), std::string(70000, 'x'));
      if (ok) {
        EXPECT_EQ(read_file(to), read_file(from));
      } else {
        EXPECT_TRUE(!file_in_the_way(to.c_str()) || read_file(to) == "old");
      }
      if (n > calls) {
        EXPECT_TRUE(ok);
        break;
      }
      if (fault_hit_advice()) {
        EXPECT_TRUE(ok) << "failed advice failed the share";
        continue;
      }
      EXPECT_FALSE(ok) << "a struck call passed off as success";
    }
  }
}

}  // namespace
