// Tests of the file layer: text lines in DOS and Unix form, switching between
// reading and writing, and the injected write failure.
#include "util/file.h"

#include <gtest/gtest.h>

#include "support/testfs.h"

namespace {

TEST(FileTest, ReadLineTreatsCrLfAndLfAlikeAndKeepsZeroBytes) {
  TempDir dir;
  write_file(dir.file("t"), std::string("ab\r\ncd\n\r\nx\0y\rz", 14));
  File f;
  ASSERT_TRUE(f.open(dir.file("t").c_str(), FileMode::kRead));
  char buf[64];
  EXPECT_EQ(f.read_line(buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "ab\n");
  EXPECT_EQ(f.read_line(buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "cd\n");
  EXPECT_EQ(f.read_line(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "\n");
  EXPECT_EQ(f.read_line(buf, sizeof buf), 5);  // a lone CR stays, the zero byte counts
  EXPECT_EQ(std::string(buf, 5), std::string("x\0y\rz", 5));
  EXPECT_EQ(f.read_line(buf, sizeof buf), -1);
}

TEST(FileTest, ReadLineSplitsLongLinesAtTheLimit) {
  TempDir dir;
  write_file(dir.file("t"), "abcdefg\n");
  File f;
  ASSERT_TRUE(f.open(dir.file("t").c_str(), FileMode::kRead));
  char buf[4];
  EXPECT_EQ(f.read_line(buf, 4), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(f.read_line(buf, 4), 3);
  EXPECT_EQ(f.read_line(buf, 4), 2);
  EXPECT_STREQ(buf, "g\n");
}

TEST(FileTest, UpdateSwitchesBetweenReadingAndWriting) {
  TempDir dir;
  write_file(dir.file("t"), "0123456789");
  File f;
  ASSERT_TRUE(f.open(dir.file("t").c_str(), FileMode::kUpdate));
  char buf[3] = {};
  ASSERT_EQ(f.read(buf, 2), 2u);
  ASSERT_TRUE(f.write("ab", 2));  // written at position 2
  EXPECT_EQ(f.get(), '4');
  EXPECT_EQ(f.size(), 10);
  EXPECT_EQ(f.tell(), 5);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(dir.file("t")), "01ab456789");
}

TEST(FileTest, ExclusiveCreateTakesAFileOnce) {
  TempDir dir;
  EXPECT_EQ(file_create_exclusive(dir.file("lock").c_str()), 0);
  EXPECT_EQ(file_create_exclusive(dir.file("lock").c_str()), 1);
  EXPECT_EQ(file_create_exclusive(dir.file("no/such/dir").c_str()), -1);
}

TEST(FileTest, InjectedFaultFailsExactlyTheNthWrite) {
  TempDir dir;
  File f;
  ASSERT_TRUE(f.open(dir.file("t").c_str(), FileMode::kCreate));
  file_fault_set(2);
  EXPECT_TRUE(f.put('a'));
  EXPECT_FALSE(f.write("bc", 2));
  EXPECT_TRUE(f.print("%d", 7));
  file_fault_set(0);
  ASSERT_TRUE(f.close());
  EXPECT_EQ(read_file(dir.file("t")), "a7");
}

}  // namespace
