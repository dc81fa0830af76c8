// Polling a Maildir: handled messages move to cur/, failed ones stay in new/.
#include "maildir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// Sorted because readdir promises no order. Skipping names with a leading dot drops "." and "..",
// and a directory that can't be opened gives an empty list.
std::vector<std::string> list(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Maildir, MovesWhatWasHandledAndKeepsWhatFailed) {
  char pattern[] = "/tmp/corvanth-maildir-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string root = pattern;
  for (const char* sub : {"/new", "/cur", "/tmp"}) ASSERT_EQ(mkdir((root + sub).c_str(), 0700), 0);
  std::ofstream(root + "/new/1700000000.1.host") << "first";
  std::ofstream(root + "/new/1700000001.2.host") << "second";
  // This name already ends in an empty flag list, so it must become ":2,S" in cur/, not gain a
  // second suffix.
  std::ofstream(root + "/new/1700000002.3.host:2,") << "third";
  std::vector<std::string> seen;
  MailHandler handler = [&](const std::string& raw) {
    seen.push_back(raw);
    // The failure sits in the middle on purpose: the third message must still be handled after it.
    return raw == "second" ? MailStatus{"database is locked"} : MailStatus{};
  };
  MaildirPass pass;
  // A failed message is counted in the pass, and the poll itself still answers ok.
  ASSERT_TRUE(maildir_poll(root, handler, pass).ok());
  // Messages are handed over in the order of their file names, whatever order the directory lists
  // them in.
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(pass.handled, 2);
  EXPECT_EQ(pass.failed, 1);
  EXPECT_EQ(list(root + "/new"), (std::vector<std::string>{"1700000001.2.host"}));
  EXPECT_EQ(list(root + "/cur"), (std::vector<std::string>{"1700000000.1.host:2,S", "1700000002.3.host:2,S"}));
  // Only a directory that can't be opened makes the poll itself fail, and the error names the new/
  // folder it tried.
  MailStatus missing = maildir_poll(root + "/nowhere", handler, pass);
  EXPECT_NE(missing.error.find("opendir " + root + "/nowhere/new: "), std::string::npos) << missing.error;
  EXPECT_EQ(std::system(("rm -rf " + root).c_str()), 0);
}

}  // namespace
