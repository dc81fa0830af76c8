// Tests of the game detail file: defaults, keywords and switches, the
// 80-character line limit, the checks of the record and the failure codes.
#include "services/detail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/nomem.h"
#include "support/testfs.h"

namespace {

// Writes small detail files into a temporary directory, reads them with detail_open and checks the
// return code and the resulting record. The tests of a fixture share one record pointer: open()
// frees the previous record before reading the next file, and the destructor frees the last one.
// Values are checked through the accessors or, in the table of single values, in the record's
// fields directly. A failed read must leave the pointer null.
class DetailTest : public ::testing::Test {
 protected:
  // Writes detail.data and reads it; the record (if any) is freed at the end.
  int open(const std::string& content) {
    write_file(dir.file("detail.data"), content);
    detail_close(record);
    // Without this, a failed detail_open that left the pointer alone would leave it dangling, to
    // be freed again by the next open() or the destructor.
    record = nullptr;
    return detail_open(&record, dir.prefix().c_str());
  }
  std::string name() {
    // Room for 15 characters and the terminating zero, the length at which NameValues expects a
    // longer name to be cut.
    char out[16];
    detail_get_name(out, record);
    return out;
  }
  // planets, xmin, xmax, ymin, ymax, maxdist, speed and the four phases, as
  // the accessors give them.
  std::vector<int32_t> values() {
    return {detail_get_planets(record),
            detail_get_xmin(record),
            detail_get_xmax(record),
            detail_get_ymin(record),
            detail_get_ymax(record),
            detail_get_maxdist(record),
            detail_get_speed(record),
            detail_get_movement_phase(record),
            detail_get_production_phase(record),
            detail_get_victory_phase(record),
            detail_get_orders_phase(record)};
  }
  ~DetailTest() override { detail_close(record); }

  TempDir dir;
  detail* record = nullptr;
};

TEST_F(DetailTest, NameOnlyGivesTheDefaults) {
  // A line feed, a carriage return with line feed, and no line end at all must read alike.
  for (const char* content : {"name Nova\n", "name Nova\r\n", "name Nova"}) {
    SCOPED_TRACE(content);
    ASSERT_EQ(open(content), 0);
    EXPECT_EQ(name(), "Nova");
    EXPECT_EQ(values(), (std::vector<int32_t>{121, -20, 20, -20, 20, 40, 4, 1, 1, 1, 1}));
  }
}

TEST_F(DetailTest, EveryKeywordAndSwitchReachesItsAccessor) {
  ASSERT_EQ(open("; a game\r\n"
                 "\r\n"
                 "NAME Big Game\r\n"
                 "Planets 300\r\n"
                 "xmin -50\r\n"
                 "xmax 51\r\n"
                 "ymin -30\r\n"
                 "ymax 31\r\n"
                 "maxdist 12\r\n"
                 "speed 3\r\n"
                 "nomovement\r\n"
                 "NOPRODUCTION\r\n"
                 "NoVictory\r\n"
                 "noorders\r\n"),
            0);
  EXPECT_EQ(name(), "Big Game");
  // The seven numbers differ from each other and from the defaults, so an accessor that returned
  // the wrong field would show.
  EXPECT_EQ(values(), (std::vector<int32_t>{300, -50, 51, -30, 31, 12, 3, 0, 0, 0, 0}));
}

struct ValueCase {
  const char* what;
  std::string content;  // follows a "name G" line
  int32_t detail::*field;
  int32_t value;
};

TEST_F(DetailTest, ReadsValues) {
  // Text after column 80 is dropped: the word speed and 74 spaces fill 79 columns, so the 5 stands
  // in column 80 and the nines are lost. "planets 7" with 71 spaces fills all 80, so the speed 1
  // behind it is not read and the default 4 remains. Rows with a zero byte give the length 23,
  // since a string built from the pointer alone would end at the zero.
  const ValueCase cases[] = {
      {"negative planets", "planets -5\n", &detail::planets, -5},
      {"negative maxdist", "maxdist -1\n", &detail::maxdist, -1},
      {"negative speed", "speed -3\n", &detail::speed, -3},
      {"plus sign and spaces", "xmin   +7\nxmax 8\n", &detail::xmin, 7},
      {"digits up to the first other character", "planets 12abc\n", &detail::planets, 12},
      {"tab before digits", "speed \t9\n", &detail::speed, 9},
      {"last value counts", "planets 5\nplanets 9\n", &detail::planets, 9},
      {"too large is held at the limit", "planets 99999999999\n", &detail::planets, 2147483647},
      {"too small is held at the limit", "ymin -99999999999\n", &detail::ymin, -2147483647 - 1},
      {"long comment skipped whole", ";" + std::string(199, 'c') + "\nspeed 2\n", &detail::speed,
       2},
      {"long speed line read from its first 80",
       "speed 6" + std::string(193, ' ') + "\nplanets 3\n", &detail::speed, 6},
      {"value in column 80 counts",
       "speed " + std::string(73, ' ') + "5" + std::string(50, '9') + "\n", &detail::speed, 5},
      {"rest of a long line dropped", "planets 7" + std::string(71, ' ') + "speed 1\n",
       &detail::speed, 4},
      {"zero byte ends the text, not the line", std::string("speed 3\0junk\nplanets 2\n", 23),
       &detail::planets, 2},
      {"zero byte ends the value", std::string("speed 3\0junk\nplanets 2\n", 23), &detail::speed,
       3},
      {"switch written in capitals", "NOMOVEMENT\n", &detail::movement_phase, 0},
      {"switch cannot be undone", "nomovement\nnomovement\n", &detail::movement_phase, 0},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A failure has to end the test here, as the next line would follow a null record.
    ASSERT_EQ(open("name G\n" + c.content), 0);
    EXPECT_EQ(record->*c.field, c.value);
  }
}

TEST_F(DetailTest, NameValues) {
  // One space after the keyword is the separator; the rest of the line, spaces included, belongs
  // to the name. Twenty letters come back as fifteen, and a byte above 0x7F passes unchanged.
  const struct {
    const char* content;
    const char* name;
  } cases[] = {
      {"name  Spaced Out \n", " Spaced Out "},
      {"name ABCDEFGHIJKLMNOPQRST\n", "ABCDEFGHIJKLMNO"},
      {"name \xc4rger\n", "\xc4rger"},
      {"name a\nname b\n", "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    ASSERT_EQ(open(c.content), 0);
    EXPECT_EQ(name(), c.name);
  }
}

TEST_F(DetailTest, BadContentGivesTen) {
  // Zero is refused for planets, maxdist and speed although ReadsValues accepts negatives, and
  // xmin 20 fails because it equals the default xmax. In the row beyond column 80, six characters
  // and 74 spaces fill the line, so the 5 in column 81 is cut and no digits are left. A switch
  // needs its line end, unlike the name.
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"empty file", ""},
      {"no name line", "planets 5\n"},
      {"name without value", "name \n"},
      {"name keyword alone", "name\n"},
      {"planets without digits", "name G\nplanets many\n"},
      {"planets keyword alone", "name G\nplanets\n"},
      {"planets 0", "name G\nplanets 0\n"},
      {"xmin 20 with the default xmax", "name G\nxmin 20\n"},
      {"ymax below ymin", "name G\nymin 5\nymax 4\n"},
      {"maxdist 0", "name G\nmaxdist 0\n"},
      {"speed 0", "name G\nspeed 0\n"},
      {"switch with a trailing space", "name G\nnomovement \n"},
      {"switch with a leading space", "name G\n noorders\n"},
      {"switch on the last line without line end", "name G\nnovictory"},
      {"comment not in column 1", "name G\n  ; note\n"},
      {"line of spaces", "name G\n   \n"},
      {"unknown keyword", "name G\nplanet 5\n"},
      {"keyword ended by a tab", "name G\nspeed\t4\n"},
      {"line starting with a zero byte", std::string("name G\n\0\n", 9)},
      {"value beyond column 80", "name G\nspeed " + std::string(74, ' ') + "5\n"},
      {"keyword cut at column 80", "name G\n" + std::string(75, ' ') + "speed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(open(c.content), 10);
    EXPECT_EQ(record, nullptr);
  }
}

TEST_F(DetailTest, MissingFileGivesThree) {
  record = nullptr;
  EXPECT_EQ(detail_open(&record, dir.prefix().c_str()), 3);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(detail_open(&record, dir.file("missing/").c_str()), 3);
  EXPECT_EQ(record, nullptr);
}

TEST_F(DetailTest, NoMemoryGivesNine) {
  write_file(dir.file("detail.data"), "name G\n");
  // The file is already written, so only the read runs under the guard; open() would write it
  // again.
  NomemGuard nomem(1);
  EXPECT_EQ(detail_open(&record, dir.prefix().c_str()), 9);
  EXPECT_EQ(record, nullptr);
}

TEST_F(DetailTest, CloseAcceptsNull) {
  detail_close(nullptr);
}

}  // namespace
