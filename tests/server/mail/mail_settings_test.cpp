// The robot's settings file: every keyword, and each mistake named by line.
#include "mail_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

// Gives each test its own directory under /tmp, so tests running side by side don't share a
// mail.conf.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed because mkdtemp replaces the six X in place.
    char pattern[] = "/tmp/corvanth-mailconf-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { EXPECT_EQ(std::system(("rm -rf " + dir_).c_str()), 0); }
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is returned. Each call overwrites the last text, so a loop can call it
  // again.
  std::string write(const std::string& text) {
    std::ofstream(dir_ + "/mail.conf") << text;
    return dir_ + "/mail.conf";
  }
  std::string dir_;
};

TEST_F(SettingsFile, ReadsEverySetting) {
  MailSettings s = mail_settings_default();
  // A missing file counts as success and leaves the defaults as they were.
  ASSERT_TRUE(mail_settings_read(dir_ + "/missing.conf", s).ok());
  EXPECT_EQ(s.robot.identity.address, "corvanth@localhost");
  EXPECT_TRUE(s.smtp.host.empty());
  // The text also holds a comment line, a blank line, doubled spaces and a trailing comment: the
  // name must come out as "Orion robot", while the password keeps its inner space.
  MailStatus read = mail_settings_read(write("# the robot\n"
                                             "address  orders@games.example.org\n"
                                             "name Orion robot   # shown in From\n"
                                             "relay smtp.example.org:587\n\n"
                                             "starttls require\nuser bot\npassword se cret\n"
                                             "maildir /var/mail/bot\nretry 5\ngive-up 600\nlimit 3\n"),
                                       s);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(s.robot.identity.address, "orders@games.example.org");
  // No keyword sets this: it is the part of the address after the @.
  EXPECT_EQ(s.robot.hostname, "games.example.org");
  EXPECT_EQ(s.robot.name, "Orion robot");
  EXPECT_EQ(s.smtp.host, "smtp.example.org");
  EXPECT_EQ(s.smtp.port, 587);
  EXPECT_EQ(s.smtp.starttls, "require");
  EXPECT_EQ(s.smtp.user, "bot");
  EXPECT_EQ(s.smtp.password, "se cret");
  EXPECT_EQ(s.maildir, "/var/mail/bot");
  EXPECT_EQ(s.rules.retry_base_seconds, 5);
  EXPECT_EQ(s.rules.give_up_seconds, 600);
  EXPECT_EQ(s.robot.sender_limit, 3);
}

TEST_F(SettingsFile, NamesTheLineOfEachMistake) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"address robot\n", "line 1: not a mail address: robot"},
      {"\naddress <a@b>\n", "line 2: not a mail address"},
      {"relay host:port\n", "line 1: the relay is HOST:PORT"},
      {"starttls maybe\n", "line 1: starttls is none, try or require"},
      {"retry 0\n", "line 1: retry is a number of seconds"},
      {"limit many\n", "line 1: limit is a number of mails"},
      {"user\n", "line 1: user needs a value"},
      {"colour blue\n", "line 1: unknown setting colour"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MailSettings s = mail_settings_default();
    MailStatus read = mail_settings_read(write(c.text), s);
    // Searched for rather than compared whole, since the temporary directory's name changes with
    // each run.
    EXPECT_NE(read.error.find(std::string("mail.conf: ") + c.error), std::string::npos) << read.error;
  }
}

}  // namespace
