// Tests of the report file: the layout of all fifteen kinds and their lists,
// the reader's results, and what report_append refuses to store.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "exchange/bytes.h"
#include "exchange/report.h"
#include "exchange/report_layout.h"
#include "exchange/report_reference.h"
#include "support/testfs.h"
#include "util/file.h"
#include "util/result.h"
#include "support/fault_switch.h"

namespace {

using namespace exbytes;

// Every getter's answer, the entries walked with the cursor included.
std::string describe(report* r) {
  // Getters such as report_get_ships and report_get_origin answer for the current entry when there
  // is one, so a cursor left on an entry would give its values in place of the record's. The walk
  // below ends the cursor again, so a caller that needs an entry afterwards must call
  // report_first_entry.
  while (report_next_entry(r) == RC_OK) {
  }  // no current entry while the record's own fields are taken
  std::string s(1, report_get_kind(r));
  char buf[16];
  // A null answer means that the record has no such field. An empty name is still an answer and
  // prints as "enemy=". The text is copied into s at once, which lets all the calls share buf.
  auto name = [&](const char* tag, char* got) {
    if (got != nullptr) s += std::string(" ") + tag + "=" + got;
  };
  // -1 is the answer for an absent number, so a stored -1 prints nothing either: an 's' record
  // with ships -1 shows no ships at all.
  auto number = [&](const char* tag, int32_t v) {
    if (v != -1) s += std::string(" ") + tag + "=" + std::to_string(v);
  };
  number("id", report_get_player_id(r));
  name("home", report_get_homeworld(buf, r));
  name("empire", report_get_empire_name(buf, r));
  number("fleet", report_get_fleet_number(r));
  name("enemy", report_get_enemy_name(buf, r));
  number("ships", report_get_ships(r));
  number("enemy_ships", report_get_enemy_ships(r));
  name("planet", report_get_planet_name(buf, r));
  number("production", report_get_production(r));
  name("centre", report_get_centre(buf, r));
  name("origin", report_get_origin(buf, r));
  name("destination", report_get_destination(buf, r));
  name("winner", report_get_winner(buf, r));
  name("sender", report_get_sender(buf, r));
  name("recipient", report_get_recipient(buf, r));
  if (char reason = report_get_reason(r)) s += std::string(" reason=") + reason;
  // The text is appended as a C string, so only the bytes before its first zero byte show up here.
  if (auto text = report_get_text(r)) s += std::string(" text=[") + text.get() + "]";
  for (int rc = report_first_entry(r); rc == RC_OK; rc = report_next_entry(r)) {
    s += " {";
    name("name", report_get_entry_name(buf, r));
    // A location has no value that marks it absent, so it is printed for every entry, those of an
    // 'F' record included.
    location l = report_get_location(r);
    s += " at=" + std::to_string(l.x) + "," + std::to_string(l.y);
    number("fleet", report_get_fleet_number(r));
    name("origin", report_get_origin(buf, r));
    name("destination", report_get_destination(buf, r));
    number("ships", report_get_ships(r));
    number("production", report_get_production(r));
    number("distance", report_get_distance(r));
    s += " }";
  }
  return s;
}

// Gives each test its own directory and one record. The open report file is state of the report
// module, not of r_: the calls that open, append and close take no file handle, so a test works
// with one open file at a time.
class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r_ = report_new();
    ASSERT_NE(r_, nullptr);
  }
  // The result of report_close is ignored because a test may have closed the file itself, which
  // makes this call answer RC_IO. It runs before dir_ is destroyed, so no file in the directory is
  // still open then.
  void TearDown() override {
    report_close();
    report_free(r_);
  }
  std::string path() const { return dir_.file("report.data"); }
  // A failed ASSERT in this helper and the next returns from the helper only; the test that called
  // it goes on.
  void create_and_open() {
    ASSERT_EQ(report_create(dir_.prefix().c_str()), RC_OK);
    ASSERT_EQ(report_open(dir_.prefix().c_str()), RC_OK);
  }
  // Puts hand-built bytes behind the magic, so the reader is tested without relying on
  // report_append.
  void open_with(const std::string& records) {
    write_file(path(), report_magic() + records);
    ASSERT_EQ(report_open(dir_.prefix().c_str()), RC_OK);
  }
  // Drops the 8 bytes of magic. It reads the file from disk while the module still has it open, so
  // it shows an append only if that append was written at once, as it is after report_open.
  std::string records() const { return read_file(path()).substr(8); }

  TempDir dir_;
  report* r_ = nullptr;
};

TEST_F(ReportFileTest, CreateOpenAndTheMagic) {
  create_and_open();
  EXPECT_EQ(read_file(path()), report_magic());
  EXPECT_EQ(report_first(r_), RC_NONE);
  ASSERT_EQ(report_close(), RC_OK);
  // The extra "V" marks the file: had report_create emptied or rewritten it before answering
  // RC_EXISTS, the byte would be gone.
  write_file(path(), report_magic() + "V");
  EXPECT_EQ(report_create(dir_.prefix().c_str()), RC_EXISTS);
  EXPECT_EQ(read_file(path()), report_magic() + "V");
  write_file(path(), orders_magic());
  EXPECT_EQ(report_open(dir_.prefix().c_str()), RC_MAGIC);
  // Seven bytes, one short of a whole magic, get the same answer as a wrong magic.
  write_file(path(), "CRV100R");
  EXPECT_EQ(report_open(dir_.prefix().c_str()), RC_MAGIC);
  EXPECT_EQ(report_close(), RC_IO) << "nothing may stay open";
  EXPECT_EQ(report_open((dir_.prefix() + "missing/").c_str()), RC_IO);
  EXPECT_EQ(report_create((dir_.prefix() + "missing/").c_str()), RC_IO);
}

// One row per kind. fill sets the fields but not the kind, which the test sets first.
struct KindCase {
  char kind;
  // Counts the kind byte too: 'A' is 1 + 16 for the empire name + 4 for the fleet number = 21.
  long size;  // bytes in the file
  void (*fill)(report*);
};

// report_add_entry has to come first: it makes the new entry current, and the setters after it
// then write to that entry instead of the record.
void add_planet(report* r, const char* name, int16_t x, int16_t y, int32_t production,
                int32_t ships) {
  report_add_entry(r);
  report_set_entry_name(r, name);
  report_set_location(r, location{x, y});
  report_set_production(r, production);
  report_set_ships(r, ships);
}

// In the sizes a name takes 16 bytes, ships and fleet numbers 4, production, distance and the text
// length 2, and a location 4. Lists add their end mark: one byte for 'M' and 'P', four for 'F'. An
// 'F' entry is thus 4 + 16 + 16 + 4 + 2 = 42 bytes.
const KindCase kKinds[] = {
    {'A', 21,
     [](report* r) {
       report_set_empire_name(r, "Ann");
       report_set_fleet_number(r, 17);
     }},
    {'B', 45,
     [](report* r) {
       report_set_empire_name(r, "Ann");
       report_set_fleet_number(r, 3);
       report_set_enemy_name(r, "");
       report_set_ships(r, 0);
       report_set_enemy_ships(r, 12);
     }},
    {'D', 57,
     [](report* r) {
       report_set_empire_name(r, "Bob");
       report_set_planet_name(r, "Vega");
       report_set_enemy_name(r, "Ann");
       report_set_ships(r, 4);
       report_set_enemy_ships(r, 0);
     }},
    {'F', 17 + 2 * 42 + 4,
     [](report* r) {
       report_set_empire_name(r, "Ann");
       // -70000 does not fit in 16 bits and its ships become -140000, so both fields must keep all
       // 32 bits and the sign. 0 is not usable here, since it ends the list.
       for (int32_t n : {5, -70000}) {
         report_add_entry(r);
         report_set_fleet_number(r, n);
         report_set_origin(r, "Vega");
         report_set_destination(r, "Rigel");
         report_set_ships(r, n * 2);
         report_set_distance(r, 65535);
       }
     }},
    {'I', 43,
     [](report* r) {
       report_set_empire_name(r, "Ann");
       report_set_fleet_number(r, 8);
       report_set_enemy_name(r, "Cid");
       // The largest 16-bit value must come back as 65535. Read as a signed number it would be -1,
       // which describe leaves out.
       report_set_production(r, 65535);
       report_set_ships(r, 99);
     }},
    {'J', 21,
     [](report* r) {
       report_set_player_id(r, -7);
       // Fifteen characters and the closing zero fill the 16 bytes of a name exactly.
       report_set_homeworld(r, "FifteenCharsXYZ");
     }},
    {'M', 33 + 2 * 20 + 1,
     [](report* r) {
       report_set_empire_name(r, "Ann");
       report_set_centre(r, "Vega");
       // The two ends of the 16-bit coordinate range. The zero production and ships take no room:
       // a map entry stores 16 bytes of name and 4 of location, 20 in all.
       add_planet(r, "Vega", -32768, 32767, 0, 0);
       add_planet(r, "Rigel", 1, -1, 0, 0);
     }},
    {'P', 17 + 2 * 26 + 1,
     [](report* r) {
       report_set_empire_name(r, "Ann");
       add_planet(r, "Vega", -20, 5, 12, 300);
       add_planet(r, "Rigel", 0, 0, 0, -1);
     }},
    {'S', 57,
     [](report* r) {
       report_set_empire_name(r, "Ann");
       report_set_fleet_number(r, 9);
       report_set_origin(r, "Vega");
       report_set_destination(r, "Rigel");
       report_set_ships(r, 40);
     }},
    {'V', 33,
     [](report* r) {
       report_set_empire_name(r, "Bob");
       report_set_winner(r, "Ann");
     }},
    {'W', 35 + 5,
     [](report* r) {
       report_set_empire_name(r, "Bob");
       report_set_sender(r, "Ann");
       report_set_text(r, "Hello");
     }},
    {'j', 6,
     [](report* r) {
       report_set_player_id(r, 77);
       report_set_reason(r, 'F');
     }},
    {'m', 34,
     [](report* r) {
       report_set_empire_name(r, "Ann");
       report_set_centre(r, "Deneb");
       report_set_reason(r, 'U');
     }},
    {'s', 54,
     [](report* r) {
       report_set_empire_name(r, "Ann");
       report_set_origin(r, "Vega");
       report_set_destination(r, "Rigel");
       report_set_ships(r, -1);
       report_set_reason(r, 'S');
     }},
    {'w', 34,
     [](report* r) {
       report_set_empire_name(r, "Ann");
       report_set_recipient(r, "Nobody");
       report_set_reason(r, 'R');
     }},
};

TEST_F(ReportFileTest, EveryKindRoundTrips) {
  create_and_open();
  std::vector<std::string> written;
  // Starts at the length of the magic.
  long size = 8;
  report* w = report_new();
  for (const KindCase& c : kKinds) {
    // Setting the kind also empties the list. Without that, the two entries of 'F' would still be
    // there when 'M' adds its own, and the size check would fail.
    report_set_kind(w, c.kind);  // one record refilled for every kind
    c.fill(w);
    ASSERT_EQ(report_append(w), RC_OK) << c.kind;
    size += c.size;
    EXPECT_EQ(static_cast<long>(read_file(path()).size()), size) << c.kind;
    // Taken after the append, so it also shows that report_append leaves the record's fields and
    // entries in place. It must happen before the next round refills w.
    written.push_back(describe(w));
  }
  report_free(w);
  int rc = report_first(r_);
  for (const std::string& want : written) {
    ASSERT_EQ(rc, RC_OK) << want;
    // Has to be checked before describe, which moves the cursor itself.
    EXPECT_EQ(r_->current, REPORT_NO_ENTRY) << "reading sets no current entry";
    EXPECT_EQ(describe(r_), want);
    rc = report_next(r_);
  }
  EXPECT_EQ(rc, RC_NONE);
  EXPECT_TRUE(r_->entries.empty());
}

TEST_F(ReportFileTest, ListRecordsHaveTheirExactBytes) {
  create_and_open();
  report_set_kind(r_, 'P');
  report_set_empire_name(r_, "Ann");
  ASSERT_EQ(report_append(r_), RC_OK);
  // The empire name survives the change of kind, so only the centre is new here, and nothing has
  // to be set for 'F' below.
  report_set_kind(r_, 'M');
  report_set_centre(r_, "Vega");
  ASSERT_EQ(report_append(r_), RC_OK);
  report_set_kind(r_, 'F');
  ASSERT_EQ(report_append(r_), RC_OK);
  // The end mark stands where the next entry would begin: a space in place of the first letter of
  // a name for 'P' and 'M', a fleet number of 0 for 'F'. This is why report_append refuses entries
  // that begin that way.
  std::string empty_p = "P" + name("Ann") + " ";
  std::string empty_m = "M" + name("Ann") + name("Vega") + " ";
  std::string empty_f = "F" + name("Ann") + std::string(4, '\0');
  EXPECT_EQ(empty_p.size(), 18u);
  EXPECT_EQ(empty_m.size(), 34u);
  EXPECT_EQ(empty_f.size(), 21u);
  EXPECT_EQ(records(), empty_p + empty_m + empty_f);
}

TEST_F(ReportFileTest, EntriesHaveTheirExactBytesAndCountsKeepTheLow16Bits) {
  create_and_open();
  report_set_kind(r_, 'P');
  report_set_empire_name(r_, "Ann");
  add_planet(r_, "Vega", -20, 5, 70000, 258);
  ASSERT_EQ(report_append(r_), RC_OK);
  report_set_kind(r_, 'F');
  ASSERT_EQ(report_add_entry(r_), RC_OK);
  report_set_fleet_number(r_, 1);
  report_set_origin(r_, "Vega");
  report_set_destination(r_, "Rigel");
  report_set_ships(r_, 2);
  report_set_distance(r_, -1);
  ASSERT_EQ(report_append(r_), RC_OK);
  // Numbers are stored low byte first: -20 is EC FF and 5 is 05 00. The explicit length of 4 is
  // needed because the literal contains a zero byte. Production keeps 70000 - 65536 = 4464, while
  // ships have four bytes and keep 258 whole.
  std::string p = "P" + name("Ann") + name("Vega") + std::string("\xEC\xFF\x05\x00", 4) +
                  u16(70000 & 0xFFFF) + i32(258) + " ";
  std::string f =
      "F" + name("Ann") + i32(1) + name("Vega") + name("Rigel") + i32(2) + "\xFF\xFF" + i32(0);
  EXPECT_EQ(records(), p + f);

  ASSERT_EQ(report_first(r_), RC_OK);
  ASSERT_EQ(report_first_entry(r_), RC_OK);
  EXPECT_EQ(report_get_location(r_), (location{-20, 5}));
  EXPECT_EQ(report_get_production(r_), 70000 - 65536);
  ASSERT_EQ(report_next(r_), RC_OK);
  ASSERT_EQ(report_first_entry(r_), RC_OK);
  // The -1 was stored as FF FF and is read back without a sign.
  EXPECT_EQ(report_get_distance(r_), 65535);
}

TEST_F(ReportFileTest, TheSameRecordAppendsOncePerEmpire) {
  create_and_open();
  report_set_kind(r_, 'V');
  report_set_winner(r_, "Ann");
  std::string want;
  // Only the empire name changes between the appends; the kind and the winner must still be in the
  // record after each one.
  for (const char* empire : {"Ann", "Bob", "Cid"}) {
    report_set_empire_name(r_, empire);
    ASSERT_EQ(report_append(r_), RC_OK);
    want += "V" + name(empire) + name("Ann");
  }
  EXPECT_EQ(records(), want);
}

TEST_F(ReportFileTest, UnknownKindStopsTheReaderAfterTheRecordsBeforeIt) {
  // The bytes after '?' form a good 'A' record, but the reader cannot reach it: the length of a
  // record follows from its kind, so an unknown kind leaves no way to find the next one.
  open_with("A" + name("Ann") + i32(1) + "V" + name("Ann") + name("Bob") + "?" + "A" + name("Ann") +
            i32(2));
  ASSERT_EQ(report_first(r_), RC_OK);
  ASSERT_EQ(report_next(r_), RC_OK);
  EXPECT_EQ(report_get_kind(r_), 'V');
  EXPECT_EQ(report_next(r_), RC_MAGIC);
  EXPECT_EQ(report_get_kind(r_), '?');
}

TEST_F(ReportFileTest, MessageTextEdgeCases) {
  // The second text is four bytes long with a zero byte in third place. As a C string it is "ok",
  // yet the reader must step over all four bytes to find the 'V' record behind it.
  open_with("W" + name("Bob") + name("Ann") + u16(0) +                            //
            "W" + name("Bob") + name("Ann") + u16(4) + std::string("ok\0!", 4) +  //
            "V" + name("Bob") + name("Ann"));
  ASSERT_EQ(report_first(r_), RC_OK);
  auto text = report_get_text(r_);
  ASSERT_NE(text, nullptr) << "an empty text is still a text";
  EXPECT_STREQ(text.get(), "");
  ASSERT_EQ(report_next(r_), RC_OK);
  EXPECT_STREQ(report_get_text(r_).get(), "ok");
  ASSERT_EQ(report_next(r_), RC_OK) << "the reader moved past the whole stored text";
  EXPECT_EQ(describe(r_), "V empire=Bob winner=Ann");

  ASSERT_EQ(report_first(r_), RC_OK);
  ASSERT_EQ(report_next(r_), RC_OK);
  report_close();
  // With a single record in the file, the second read meets the end while the record in hand still
  // holds "hi". The kind stays, the text goes.
  write_file(path(), report_magic() + "W" + name("Bob") + name("Ann") + u16(2) + "hi");
  ASSERT_EQ(report_open(dir_.prefix().c_str()), RC_OK);
  ASSERT_EQ(report_first(r_), RC_OK);
  EXPECT_EQ(report_next(r_), RC_NONE);
  EXPECT_EQ(report_get_kind(r_), 'W');
  EXPECT_EQ(report_get_text(r_), nullptr) << "the end of the file released the text";
}

TEST_F(ReportFileTest, ReadingReplacesTheListOfTheRecordInHand) {
  // After the entry's name, i32(0) is the location 0,0, u16(1) the production and i32(2) the
  // ships.
  open_with("P" + name("Ann") + name("Vega") + i32(0) + u16(1) + i32(2) + " " +  //
            "M" + name("Ann") + name("Vega") + " ");
  ASSERT_EQ(report_first(r_), RC_OK);
  ASSERT_EQ(r_->entries.size(), 1u);
  // Puts the cursor on the entry, so that the next read has a current entry to drop along with the
  // list.
  ASSERT_EQ(report_first_entry(r_), RC_OK);
  ASSERT_EQ(report_next(r_), RC_OK);
  EXPECT_TRUE(r_->entries.empty());
  EXPECT_EQ(report_first_entry(r_), RC_NONE);
}

TEST_F(ReportFileTest, AppendNeverMovesTheReadingPosition) {
  open_with("A" + name("Ann") + i32(1) + "A" + name("Ann") + i32(2));
  ASSERT_EQ(report_first(r_), RC_OK);
  // r_ still holds the first record, so the appended one keeps "Ann" and differs only in its fleet
  // number. It goes to the end of the file while the reader stays before record 2, which gives 2
  // and then 3.
  report_set_kind(r_, 'A');
  report_set_fleet_number(r_, 3);
  ASSERT_EQ(report_append(r_), RC_OK);
  for (int32_t n : {2, 3}) {
    ASSERT_EQ(report_next(r_), RC_OK);
    EXPECT_EQ(report_get_fleet_number(r_), n);
  }
  EXPECT_EQ(report_next(r_), RC_NONE);
}

// Records a reader could not take back as written: refused whole.
TEST_F(ReportFileTest, AppendRefusesWhatItCannotStore) {
  struct Case {
    const char* what;
    void (*fill)(report*);
  };
  const Case cases[] = {
      {"planet entry named with a leading space",
       [](report* r) {
         report_set_kind(r, 'P');
         // A good entry goes before the bad one, so an encoder that wrote entries as it met them
         // would leave bytes behind for the check below.
         add_planet(r, "Vega", 0, 0, 0, 0);
         add_planet(r, " Vega", 0, 0, 0, 0);
       }},
      {"map entry named with a leading space",
       [](report* r) {
         report_set_kind(r, 'M');
         add_planet(r, " ", 0, 0, 0, 0);
       }},
      {"fleet entry numbered 0",
       [](report* r) {
         report_set_kind(r, 'F');
         // The number is left unset: a new entry starts with fleet number 0, the end mark of the
         // list.
         report_add_entry(r);
       }},
      {"text over 65535 bytes",
       [](report* r) {
         report_set_kind(r, 'W');
         // One byte more than the 16-bit length can express; 65535 is accepted further down.
         report_set_text(r, std::string(65536, 'x').c_str());
       }},
  };
  create_and_open();
  for (const Case& c : cases) {
    // Each fill sets the kind, which clears the entries left by the case before.
    c.fill(r_);
    EXPECT_EQ(report_append(r_), RC_BAD) << c.what;
    EXPECT_EQ(records(), "") << c.what;
  }
  report_set_kind(r_, 'W');
  report_set_text(r_, std::string(65535, 'x').c_str());
  EXPECT_EQ(report_append(r_), RC_OK);
  EXPECT_EQ(records().size(), 35u + 65535);
  report_set_kind(r_, 'Q');
  EXPECT_EQ(report_append(r_), RC_OK) << "an unknown kind writes nothing";
  EXPECT_EQ(records().size(), 35u + 65535);
}

TEST_F(ReportFileTest, AppendReportsAFailedWrite) {
  create_and_open();
  report_set_kind(r_, 'V');
  file_fault_set(1);
  // EXPECT and not ASSERT, so that a failure here still reaches the line that switches the fault
  // off again.
  EXPECT_EQ(report_append(r_), RC_IO);
  file_fault_set(0);
  EXPECT_EQ(report_append(r_), RC_OK);
  ASSERT_EQ(report_close(), RC_OK);
  EXPECT_EQ(report_append(r_), RC_IO) << "no file open";
}

TEST_F(ReportFileTest, OpenFileReadsAnyNameWithoutWriting) {
  const std::string other = dir_.file("turn-7.rep");
  // The 'V' record has its first name but not the winner, so it ends 16 bytes early. That must
  // give RC_MAGIC and not RC_NONE, which is kept for a file that ends between records.
  const std::string bytes = report_magic() + "A" + name("Ann") + i32(1) + "V" + name("Bob");
  write_file(other, bytes);
  ASSERT_EQ(report_open_file(other.c_str()), RC_OK);
  EXPECT_EQ(report_tell(), 8);
  ASSERT_EQ(report_first(r_), RC_OK);
  // The position is the start of the next record: the magic plus the 21 bytes of the 'A' record.
  EXPECT_EQ(report_tell(), 8 + 21);
  EXPECT_EQ(report_next(r_), RC_MAGIC) << "a 'V' record cut short";
  EXPECT_EQ(report_append(r_), RC_IO) << "opened for reading only";
  ASSERT_EQ(report_close(), RC_OK);
  EXPECT_EQ(read_file(other), bytes);
  EXPECT_EQ(report_tell(), -1) << "nothing open";

  write_file(other, orders_magic());
  EXPECT_EQ(report_open_file(other.c_str()), RC_MAGIC);
  EXPECT_EQ(report_close(), RC_IO) << "nothing may stay open";
  EXPECT_EQ(report_open_file(dir_.file("missing.data").c_str()), RC_IO);
}

}  // namespace

namespace {

// Random records of every kind, and of kinds that are none, with what the
// encoder must take care of: names that fill all 16 bytes without a zero
// byte, counts beyond 16 bits, entries a reader would take for the end of
// the list, texts with zero bytes and texts too long to store.
class RandomReports {
 public:
  // A fixed seed gives the same sequence on every run, so the record number in a failure message
  // leads back to the same record.
  explicit RandomReports(unsigned seed) : random_(seed) {}

  // Sets every field whatever the kind, so the encoder also has to leave out fields that are not
  // in its layout. The kind goes through report_set_kind because that empties the list, which the
  // loop below only adds to; the rest is written straight into the record.
  void fill(report& r) {
    static const char kLetters[] = "ABDFIJMPSVWjmsw";
    // About one in ten takes any byte as its kind, which can still turn out to be a known letter.
    // The - 1 keeps the closing zero of kLetters out of the draw.
    char kind = random_() % 10 == 0 ? static_cast<char>(random_() % 256)
                                    : kLetters[random_() % (sizeof kLetters - 1)];
    report_set_kind(&r, kind);
    r.player_id = number();
    r.fleet_number = number();
    r.ships = number();
    r.enemy_ships = number();
    r.production = number();
    for (char* n : {r.homeworld, r.empire_name, r.enemy_name, r.planet_name, r.centre, r.origin,
                    r.destination, r.winner, r.sender, r.recipient}) {
      name(n);
    }
    r.reason = static_cast<char>(random_() % 256);
    std::size_t entries = random_() % 4 == 0 ? 0 : random_() % 60;
    for (std::size_t i = 0; i < entries; ++i) {
      report_entry e{};
      name(e.name);
      // One such name makes a whole 'P' or 'M' record refused, and a list can have 59 entries.
      // Changing three in four keeps long lists that do get stored, while refusals still occur.
      // The fleet number 0 below is thinned out for the same reason.
      if (e.name[0] == ' ' && random_() % 4 != 0) e.name[0] = 'x';
      e.loc = location{static_cast<int16_t>(random_()), static_cast<int16_t>(random_())};
      e.fleet_number = number();
      if (e.fleet_number == 0 && random_() % 4 != 0) e.fleet_number = 1;
      name(e.origin);
      name(e.destination);
      e.ships = number();
      e.production = number();
      e.distance = number();
      r.entries.push_back(e);
    }
    switch (random_() % 6) {
      case 0:
        r.text.reset();
        break;
      case 1:
        // Lengths 65535, 65536 and 65537: the first can be stored in a 'W' record, the other two
        // cannot.
        r.text = std::string(65535 + random_() % 3, 't');  // the longest, and too long
        break;
      case 2:
        // The length is given because the zero byte would otherwise end the text after "with".
        r.text = std::string("with\0zero", 9);
        break;
      default: {
        std::string t(random_() % 300, '\0');
        for (char& c : t) c = static_cast<char>(1 + random_() % 255);
        r.text = t;
      }
    }
  }

 private:
  int32_t number() {
    // A third of the numbers come from these edges. 65536 and -65536 have low 16 bits of zero, so
    // a field stored in two bytes keeps nothing of them.
    static const int32_t kEdges[] = {0, 1, -1, 65535, 65536, -65536, INT32_MIN, INT32_MAX};
    if (random_() % 3 == 0) return kEdges[random_() % (sizeof kEdges / sizeof kEdges[0])];
    return static_cast<int32_t>(random_());
  }
  // field must have room for NAME_SIZE bytes.
  void name(char* field) {
    switch (random_() % 5) {
      case 0:  // all 16 bytes, no zero byte among them
        for (std::size_t i = 0; i < NAME_SIZE; ++i) field[i] = static_cast<char>(1 + random_() % 255);
        break;
      case 1:
        std::memset(field, 0, NAME_SIZE);
        break;
      default:  // a name, and bytes of any value after its zero byte
        for (std::size_t i = 0; i < NAME_SIZE; ++i) field[i] = static_cast<char>(random_() % 256);
        field[random_() % NAME_SIZE] = '\0';
        // The space may land on the zero byte just written, when that was at position 0; the name
        // then runs on to a later zero byte or fills the field.
        if (random_() % 30 == 0) field[0] = ' ';
    }
  }

  std::mt19937 random_;
};

// The encoder against the straightforward one: the same result for every
// record and the same file, whether records go out at once or wait in the cache.
TEST_F(ReportFileTest, RandomRecordsOfEveryKindEncodeAsTheReference) {
  // Made outside the loop, so the second round goes on with new records and does not repeat the
  // first.
  RandomReports make(4242);
  for (bool at_once : {true, false}) {
    SCOPED_TRACE(at_once ? "written at once" : "held in the cache");
    std::string dir = dir_.prefix();
    // report_create refuses an existing file, so the one from the first round has to go.
    std::remove(path().c_str());
    ASSERT_EQ(report_create(dir.c_str()), RC_OK);
    ASSERT_EQ(at_once ? report_open(dir.c_str()) : report_open_as(dir.c_str(), "report.data"),
              RC_OK);
    // The bytes that should follow the magic, built up by the reference across all the records of
    // a round.
    std::vector<uint8_t> expected;
    for (int i = 0; i < 400; ++i) {
      make.fill(*r_);
      SCOPED_TRACE("record " + std::to_string(i) + " of kind " +
                   std::to_string(static_cast<unsigned char>(r_->kind)));
      // Refusals count too: both must give the same code, and a record refused by both must add
      // nothing to either side.
      ASSERT_EQ(report_append(r_), reference::report_append(expected, *r_));
    }
    // Closing comes before reading, since records held in the cache need not be in the file until
    // then.
    ASSERT_EQ(report_close(), RC_OK);
    std::string file = read_file(path());
    ASSERT_EQ(file.substr(0, 8), report_magic());
    // Compared as a bool, so that a mismatch reports the two sizes instead of printing both files.
    EXPECT_TRUE(file.substr(8) == std::string(expected.begin(), expected.end()))
        << "the files differ in size " << file.size() - 8 << " against " << expected.size();
  }
}

// The field sets the accessors use say what the layouts say, for every kind byte.
TEST(ReportLayoutTest, FieldSetsAreTheLayoutsFields) {
  // Bytes that are no known kind are checked as well: the sets and the layouts must agree on those
  // too.
  for (int k = 0; k < 256; ++k) {
    char kind = static_cast<char>(k);
    // The loop ends at kEntries, so a field added to the enum after it would go unchecked.
    for (int f = 0; f <= static_cast<int>(Field::kEntries); ++f) {
      Field field = static_cast<Field>(f);
      EXPECT_EQ((report_fields(kind) & field_bit(field)) != 0,
                layout_has(report_layout(kind), field))
          << k << " " << f;
      EXPECT_EQ((report_entry_fields(kind) & field_bit(field)) != 0,
                layout_has(report_entry_layout(kind), field))
          << k << " " << f;
    }
  }
}

}  // namespace
