// Tests of the log file: the run header, the shape of a line, the level mask,
// the highest-bit rule, the prefix table and the lines held back.
#include "services/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "services/msg_reference.h"
#include "support/testfs.h"
#include "util/file.h"
#include "support/fault_switch.h"

namespace {

std::string today() {
  std::time_t now = std::time(nullptr);
  std::tm parts;
  localtime_r(&now, &parts);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d-%b-%y", &parts);
  return buf;
}

// The log lines after the header, each without its line end.
std::vector<std::string> body_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = text.find('\n', 1);  // the header ends here
  while (start != std::string::npos && start + 1 < text.size()) {
    std::size_t end = text.find('\n', start + 1);
    lines.push_back(text.substr(start + 1, end - start - 1));
    start = end;
  }
  return lines;
}

class LogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    log_close();
    file_fault_set(0);
  }
  void open_log() { ASSERT_EQ(log_open(file_.c_str(), "Title"), 0); }
  std::vector<std::string> lines() {
    log_close();
    return body_lines(read_file(file_));
  }

  TempDir dir_;
  std::string file_ = dir_.file("run.log");
};

TEST_F(LogTest, OpenWritesTheHeaderWithTheLocalDate) {
  std::string before = today();
  ASSERT_EQ(log_open(file_.c_str(), "Tessaline X"), 0);
  std::string after = today();
  ASSERT_EQ(log_close(), 0);
  std::string text = read_file(file_);
  EXPECT_TRUE(text == "\n----------  Tessaline X, " + before + "\n" ||
              text == "\n----------  Tessaline X, " + after + "\n")
      << text;
  EXPECT_TRUE(std::regex_match(text, std::regex("\n-{10}  Tessaline X, [0-3][0-9]-"
                                                "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)"
                                                "-[0-9][0-9]\n")))
      << text;
}

TEST_F(LogTest, EachRunAppendsItsHeaderAfterEarlierLines) {
  write_file(file_, "old line\n");
  open_log();
  log_write(LOG_INFO, "first run");
  log_close();
  open_log();
  log_write(LOG_INFO, "second run");
  log_close();
  std::regex shape(
      "old line\n"
      "\n----------  Title, [^\n]+\n"
      "- [0-9:]{8}  first run\n"
      "\n----------  Title, [^\n]+\n"
      "- [0-9:]{8}  second run\n");
  EXPECT_TRUE(std::regex_match(read_file(file_), shape)) << read_file(file_);
}

TEST_F(LogTest, LineIsPrefixTimeTwoBlanksAndText) {
  open_log();
  EXPECT_EQ(log_write(LOG_INFO, "Moving fleet 12"), 0);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(std::regex_match(got[0], std::regex("- ([0-2][0-9]):([0-5][0-9]):([0-6][0-9])  "
                                                  "Moving fleet 12")))
      << got[0];
}

TEST_F(LogTest, LevelSelectsItsHighestBitsPrefix) {
  struct Case {
    uint16_t level;
    char prefix;
  };
  const Case cases[] = {
      {0x0000, '!'}, {LOG_ERROR, '!'}, {0x0002, '.'},      {LOG_WARNING, '?'}, {0x0011, '?'},
      {0x0080, '.'}, {0x0101, '*'},    {LOG_HEADING, '*'}, {LOG_SUMMARY, '+'}, {0x1FFF, '+'},
      {0x4000, '.'}, {LOG_INFO, '-'},  {0xFFFF, '-'},
  };
  open_log();
  for (const Case& c : cases) EXPECT_EQ(log_write(c.level, "t"), 0);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i][0], cases[i].prefix) << "level " << cases[i].level;
  }
}

TEST_F(LogTest, MaskDecidesByTheHighestBit) {
  open_log();
  log_set_mask(0x0100);
  EXPECT_EQ(log_write(0x0101, "heading and error"), 0);
  EXPECT_EQ(log_write(LOG_ERROR, "error only"), 0);
  EXPECT_EQ(log_write(LOG_INFO, "info"), 0);
  log_set_mask(0);
  EXPECT_EQ(log_write(LOG_HEADING, "masked"), 0);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].substr(12), "heading and error");
}

TEST_F(LogTest, OpenResetsTheMask) {
  open_log();
  log_set_mask(0);
  open_log();
  log_write(LOG_INFO, "shown");
  log_close();
  std::string text = read_file(file_);
  EXPECT_EQ(text.substr(text.size() - 8), "  shown\n") << text;
}

TEST_F(LogTest, StartUsesTheProgramTitleAndTheGivenMask) {
  ASSERT_EQ(log_start(file_.c_str(), LOG_ERROR), 0);
  log_write(LOG_INFO, "masked");
  log_write(LOG_ERROR, "kept");
  log_close();
  std::string text = read_file(file_);
  EXPECT_EQ(text.rfind("\n----------  Tessaline Corvanth/386 1.01, ", 0), 0u) << text;
  std::vector<std::string> got = body_lines(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].substr(12), "kept");
}

TEST_F(LogTest, PrefixTableNeedsExactlySixteenCharacters) {
  open_log();
  EXPECT_EQ(log_set_prefixes("abcdefghijklmno"), 2);
  EXPECT_EQ(log_set_prefixes("abcdefghijklmnopq"), 2);
  EXPECT_EQ(log_set_prefixes(nullptr), 2);
  log_write(LOG_WARNING, "default");
  EXPECT_EQ(log_set_prefixes("abcdefghijklmnop"), 0);
  log_write(LOG_WARNING, "changed");
  log_write(0x0002, "changed");
  log_close();
  open_log();  // a new run starts with the default table again
  log_write(LOG_WARNING, "reset");
  log_close();
  std::regex shape(
      "\n----------  Title, [^\n]+\n"
      "\\? [0-9:]{8}  default\n"
      "e [0-9:]{8}  changed\n"
      "b [0-9:]{8}  changed\n"
      "\n----------  Title, [^\n]+\n"
      "\\? [0-9:]{8}  reset\n");
  EXPECT_TRUE(std::regex_match(read_file(file_), shape)) << read_file(file_);
}

TEST_F(LogTest, WithoutAnOpenLogNothingIsWrittenAndResultsAreOne) {
  EXPECT_EQ(log_write(LOG_ERROR, "nowhere"), 1);
  EXPECT_EQ(log_close(), 1);
  log_stop();  // harmless without a log
  open_log();
  log_stop();
  EXPECT_EQ(log_write(LOG_ERROR, "after stop"), 1);
  EXPECT_EQ(log_close(), 1);
  EXPECT_TRUE(lines().empty());
}

TEST_F(LogTest, UnopenableFileFailsAndLeavesNoLogOpen) {
  open_log();
  std::string bad = dir_.file("missing/run.log");
  EXPECT_EQ(log_open(bad.c_str(), "Title"), 1);
  EXPECT_EQ(log_write(LOG_ERROR, "lost"), 1);
  EXPECT_EQ(log_start(bad.c_str(), 0xFFFF), 3);
  EXPECT_EQ(log_start(dir_.path().c_str(), 0xFFFF), 3);  // a directory
  EXPECT_FALSE(file_present(bad));
}

TEST_F(LogTest, FailedWriteReturnsOneAndTheRunGoesOn) {
  open_log();
  file_fault_set(1);
  EXPECT_EQ(log_write(LOG_ERROR, "fails"), 1);
  EXPECT_EQ(log_write(LOG_ERROR, "next one"), 0);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].substr(12), "next one");
}

// A name or text in a message may hold any byte.  Control bytes reach the log
// escaped, so that an empire named "Ann" and a line feed and a forged line
// cannot add lines of its own; every other byte stays as it is.
TEST_F(LogTest, ControlBytesAreWrittenEscaped) {
  struct Case {
    std::string text;
    std::string logged;
  };
  const Case cases[] = {
      {"Victory for Ann\n! 12:00:00  Forged", "Victory for Ann\\x0A! 12:00:00  Forged"},
      {"cr\rtab\tesc\x1b del\x7f", "cr\\x0Dtab\\x09esc\\x1B del\\x7F"},
      {"\x01\x1f", "\\x01\\x1F"},
      {"C:\\GAMES\\VEGA\\ caf\xc3\xa9 \xff ~", "C:\\GAMES\\VEGA\\ caf\xc3\xa9 \xff ~"},
  };
  open_log();
  for (const Case& c : cases) EXPECT_EQ(log_write(LOG_SUMMARY, c.text.c_str()), 0);
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), std::size(cases)) << "one line per message";
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].substr(0, 2), "+ ");
    EXPECT_EQ(got[i].substr(12), cases[i].logged);
  }
}

}  // namespace

namespace {

// Progress lines may wait in the cache, but never behind an error or warning
// line, a log_flush, or more than 64 KiB of later lines: what an operator
// reads while the run goes on is the log in its order, lagging only by held
// progress lines.
TEST_F(LogTest, HeldLinesGoOutInOrderWithWarningsFlushesAndBoundedSize) {
  open_log();
  std::string header = read_file(file_);
  ASSERT_EQ(log_write(LOG_INFO, "progress"), 0);
  ASSERT_EQ(log_write(LOG_SUMMARY, "summary"), 0);
  ASSERT_EQ(log_write(LOG_WARNING, "warning"), 0);
  EXPECT_TRUE(std::regex_match(read_file(file_).substr(header.size()),
                               std::regex("- [0-9:]{8}  progress\n"
                                          "\\+ [0-9:]{8}  summary\n"
                                          "\\? [0-9:]{8}  warning\n")))
      << read_file(file_);
  ASSERT_EQ(log_write(LOG_INFO, "before the error"), 0);
  ASSERT_EQ(log_write(LOG_ERROR, "error"), 0);
  std::string text = read_file(file_);
  EXPECT_NE(text.find("  before the error\n! "), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.size() - 8), "  error\n");

  ASSERT_EQ(log_write(LOG_INFO, "flushed"), 0);
  ASSERT_EQ(log_flush(), 0);
  text = read_file(file_);
  EXPECT_EQ(text.substr(text.size() - 10), "  flushed\n");

  std::size_t before = text.size();
  std::string line(100, 'x');
  std::size_t written = 0;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(log_write(LOG_INFO, line.c_str()), 0);
    written += 12 + line.size() + 1;
  }
  std::size_t on_disk = read_file(file_).size() - before;
  EXPECT_GE(on_disk + 64 * 1024, written) << "at most 64 KiB held";
  EXPECT_EQ(on_disk % (12 + line.size() + 1), 0u) << "whole lines go out";
  EXPECT_EQ(lines().size(), 6u + 2000u) << "close pushes out the rest";
}

// Held lines wait in memory: a failure to write them shows at the call that
// pushes them out (a flush, a line that goes out at once, the close), they
// are lost, and the lines after them are written again.
TEST_F(LogTest, AFailedWriteOfHeldLinesShowsWhereTheyArePushed) {
  struct Case {
    const char* push;
    std::function<int()> call;
    std::size_t lines_left;  // the lines of the log at the end
  };
  const Case cases[] = {
      {"flush", [] { return log_flush(); }, 1},
      {"warning", [] { return log_write(LOG_WARNING, "warning"); }, 1},
      {"close", [] { return log_close(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.push);
    std::remove(file_.c_str());
    open_log();
    file_fault_set(1);
    EXPECT_EQ(log_write(LOG_INFO, "held one"), 0);
    EXPECT_EQ(log_write(LOG_SUMMARY, "held two"), 0);
    EXPECT_EQ(file_fault_writes(), 0) << "held lines are not written yet";
    EXPECT_EQ(c.call(), 1);
    file_fault_set(0);
    if (c.lines_left > 0) {
      EXPECT_EQ(log_write(LOG_ERROR, "after"), 0);
    }
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), c.lines_left);
    if (!got.empty()) {
      EXPECT_EQ(got[0].substr(12), "after");
    }
  }
}

TEST_F(LogTest, FlushWithoutAnOpenLogIsOne) { EXPECT_EQ(log_flush(), 1); }

}  // namespace

namespace {

std::string clock_text(std::time_t t) {
  std::tm parts;
  localtime_r(&t, &parts);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &parts);
  return buf;
}

// Lines of known length, said plain or to be escaped, written across at least
// one turn of the clock's second: each shows the time it was written at, its
// level's prefix and exactly its bytes (a text need not end in a zero byte
// where its length ends), and the line after the turn shows the new second.
TEST_F(LogTest, LinesOfKnownLengthShowTheirBytesAndTheSecondTheyWereWrittenIn) {
  open_log();
  std::mt19937 random(4242);
  struct Written {
    std::time_t before, after;
    char prefix;
    std::string text;
  };
  std::vector<Written> written;
  std::time_t first = std::time(nullptr);
  while (written.size() < 200 || std::time(nullptr) < first + 2) {
    ASSERT_LT(written.size(), 10'000'000u) << "the clock does not turn";
    std::string text;
    bool plain = random() % 2 == 0;
    std::size_t n = random() % 5 == 0 ? 200 + random() % 1200 : random() % 40;
    for (std::size_t i = 0; i < n; ++i) {
      text += plain ? static_cast<char>(0x20 + random() % 0x5F)   // printable bytes only
                    : static_cast<char>(random() % 256);           // any byte, zeros too
    }
    std::string held = text + "tail";  // bytes beyond the length, and no zero byte after it
    uint16_t level = random() % 2 == 0 ? LOG_INFO : LOG_SUMMARY;
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(log_write_text(level, held.data(), text.size(), plain), 0);
    written.push_back({before, std::time(nullptr), level == LOG_INFO ? '-' : '+', text});
    if (written.size() % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), written.size());
  std::size_t seconds = 1;
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    const Written& w = written[i];
    std::string stamp = got[i].substr(2, 8);
    EXPECT_TRUE(stamp == clock_text(w.before) || stamp == clock_text(w.after)) << got[i];
    EXPECT_EQ(got[i], std::string(1, w.prefix) + " " + stamp + "  " + reference_escape(w.text));
    if (i > 0 && stamp != got[i - 1].substr(2, 8)) ++seconds;
  }
  EXPECT_GE(seconds, 2u) << "the lines span a turn of the second";
}

}  // namespace
