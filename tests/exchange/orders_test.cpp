// Tests of the orders file and the order record: layouts of every kind, the
// reader's results, appending while reading, and the accessors on each kind.
#include "exchange/orders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exchange/bytes.h"
#include "support/testfs.h"
#include "util/file.h"
#include "util/result.h"
#include "support/fault_switch.h"

namespace {

using namespace exbytes;

// Every getter's answer, so that two records compare field by field.
std::string describe(const order* o) {
  // A new order has the kind 0, so the string then starts with a zero byte, which std::string
  // keeps.
  std::string s(1, orders_get_kind(o));
  char buf[16];
  // A null answer becomes a dash, so a field the kind lacks differs from an empty name. Each
  // answer is copied into s at once, which lets the getters share one buffer.
  auto name = [&](const char* tag, char* got) {
    s += std::string(" ") + tag + "=" + (got != nullptr ? got : "-");
  };
  s += " id=" + std::to_string(orders_get_player_id(o));
  name("empire", orders_get_empire_name(buf, o));
  name("origin", orders_get_origin(buf, o));
  name("destination", orders_get_destination(buf, o));
  s += " ships=" + std::to_string(orders_get_ships(o));
  name("centre", orders_get_centre(buf, o));
  name("recipient", orders_get_recipient(buf, o));
  auto text = orders_get_text(o);
  s += std::string(" text=") + (text ? "[" + std::string(text.get()) + "]" : "-");
  return s;
}

class OrdersFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    o_ = orders_new();
    ASSERT_NE(o_, nullptr);
  }
  // The result of closing is ignored, because some tests leave no file open.
  void TearDown() override {
    orders_close();
    orders_free(o_);
  }
  std::string path() const { return dir_.file("orders.data"); }
  // Writes the magic and `records` as orders.data and opens it.
  void open_with(const std::string& records) {
    write_file(path(), orders_magic() + records);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(orders_open(dir_.prefix().c_str()), RC_OK);
  }

  TempDir dir_;
  order* o_ = nullptr;
};

TEST_F(OrdersFileTest, CreateWritesOnlyTheMagicAndNeverOverwrites) {
  ASSERT_EQ(orders_create(dir_.prefix().c_str()), RC_OK);
  EXPECT_EQ(read_file(path()), orders_magic());
  // The extra byte marks the file, so a create that wrote the magic afresh would show.
  write_file(path(), orders_magic() + "P");
  EXPECT_EQ(orders_create(dir_.prefix().c_str()), RC_EXISTS);
  EXPECT_EQ(read_file(path()), orders_magic() + "P");
  EXPECT_EQ(orders_create((dir_.prefix() + "missing/").c_str()), RC_IO);
}

TEST_F(OrdersFileTest, OpenChecksTheWholeMagic) {
  struct Case {
    const char* what;
    std::string head;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"seven bytes", "CRV100O"},
      {"eighth byte not zero", "CRV100OX"},
      {"report magic", report_magic()},
  };
  // With no file open, orders_close answers RC_IO; this is how the loop sees that a failed open
  // kept nothing.
  for (const Case& c : cases) {
    write_file(path(), c.head);
    EXPECT_EQ(orders_open(dir_.prefix().c_str()), RC_MAGIC) << c.what;
    EXPECT_EQ(orders_close(), RC_IO) << c.what << ": nothing may stay open";
  }
  EXPECT_EQ(orders_open((dir_.prefix() + "missing/").c_str()), RC_IO);
  // The magic alone is enough to open, and the first read then finds the end.
  open_with("");
  EXPECT_EQ(orders_first(o_), RC_NONE);
}

// One order of each kind with every field of its kind set.
struct KindCase {
  char kind;
  long size;  // bytes in the file
  void (*fill)(order*);
};

// The sizes count the kind byte, 16 for each name, 4 for each number and 2 for a text length. S is
// 1 + 3 * 16 + 4 = 53, and W is 1 + 2 * 16 + 2 = 35 plus the 11 bytes of its text.
const KindCase kKinds[] = {
    {'J', 21,
     [](order* o) {
       orders_set_player_id(o, -123456);
       orders_set_empire_name(o, "FifteenCharsXYZ");
     }},
    {'S', 53,
     [](order* o) {
       orders_set_empire_name(o, "Ann");
       orders_set_origin(o, "Vega");
       orders_set_destination(o, "Rigel");
       orders_set_ships(o, 2000000000);
     }},
    {'P', 17, [](order* o) { orders_set_empire_name(o, "Ann"); }},
    {'F', 17, [](order* o) { orders_set_empire_name(o, "Bob"); }},
    {'R', 17, [](order* o) { orders_set_empire_name(o, "Cid"); }},
    {'M', 33,
     [](order* o) {
       orders_set_empire_name(o, "Ann");
       orders_set_centre(o, "Deneb");
     }},
    {'W', 35 + 11,
     [](order* o) {
       orders_set_empire_name(o, "Ann");
       orders_set_recipient(o, "*");
       orders_set_text(o, "Hello there");
     }},
};

TEST_F(OrdersFileTest, EveryKindRoundTrips) {
  ASSERT_EQ(orders_create(dir_.prefix().c_str()), RC_OK);
  ASSERT_EQ(orders_open(dir_.prefix().c_str()), RC_OK);
  std::vector<std::string> written;
  long size = 8;
  for (const KindCase& c : kKinds) {
    // A new record for each kind, so that no field set for one can help the next to pass.
    order* w = orders_new();
    orders_set_kind(w, c.kind);
    c.fill(w);
    ASSERT_EQ(orders_append(w), RC_OK) << c.kind;
    size += c.size;
    // Read while the file is still open: an append must have put its bytes into the file by the
    // time it returns.
    EXPECT_EQ(static_cast<long>(read_file(path()).size()), size) << c.kind;
    written.push_back(describe(w));
    orders_free(w);
  }
  // Reading goes into o_, which none of the orders was written from, so what it describes comes
  // from the file.
  int rc = orders_first(o_);
  for (const std::string& want : written) {
    ASSERT_EQ(rc, RC_OK) << want;
    EXPECT_EQ(describe(o_), want);
    rc = orders_next(o_);
  }
  EXPECT_EQ(rc, RC_NONE);
  // The reader can start again from the first record.
  ASSERT_EQ(orders_first(o_), RC_OK);
  EXPECT_EQ(describe(o_), written.front());
}

TEST_F(OrdersFileTest, RecordsHaveTheirExactBytes) {
  ASSERT_EQ(orders_create(dir_.prefix().c_str()), RC_OK);
  ASSERT_EQ(orders_open(dir_.prefix().c_str()), RC_OK);
  orders_set_kind(o_, 'J');
  orders_set_player_id(o_, -2);
  orders_set_empire_name(o_, "Ann");
  ASSERT_EQ(orders_append(o_), RC_OK);
  // Only the kind and the new fields are set: the empire name Ann carries over from the J order
  // into the S and W orders.
  orders_set_kind(o_, 'S');
  orders_set_origin(o_, "Vega");
  orders_set_destination(o_, "Rigel");
  orders_set_ships(o_, 258);
  ASSERT_EQ(orders_append(o_), RC_OK);
  orders_set_kind(o_, 'W');
  orders_set_recipient(o_, "*");
  orders_set_text(o_, "Hi!");
  ASSERT_EQ(orders_append(o_), RC_OK);
  std::string want = orders_magic();
  want += "J" + i32(-2) + name("Ann");
  want += "S" + name("Ann") + name("Vega") + name("Rigel") + i32(258);
  want += "W" + name("Ann") + name("*") + u16(3) + "Hi!";
  EXPECT_EQ(read_file(path()), want);
  // Spelled out without the helpers, so a mistake in i32 could not hide on both sides: -2 is FE FF
  // FF FF, low byte first.
  EXPECT_EQ(want.substr(8, 5), std::string("J\xFE\xFF\xFF\xFF"));
}

TEST_F(OrdersFileTest, NamesFromTheFileAlwaysEndWithinTheirField) {
  // Eleven characters follow the zero inside the literal; its own closing zero is the 16th byte.
  std::string garbage_after_zero = std::string("Ann\0junkjunkjun", 16);
  open_with("P" + std::string(16, 'A') + "M" + garbage_after_zero + std::string(16, 'B'));
  char buf[16];
  ASSERT_EQ(orders_first(o_), RC_OK);
  // Sixteen letters were stored and fifteen come back, since the last place is needed for the
  // zero.
  EXPECT_STREQ(orders_get_empire_name(buf, o_), "AAAAAAAAAAAAAAA");
  ASSERT_EQ(orders_next(o_), RC_OK);
  EXPECT_STREQ(orders_get_empire_name(buf, o_), "Ann");
  EXPECT_STREQ(orders_get_centre(buf, o_), "BBBBBBBBBBBBBBB");
}

TEST_F(OrdersFileTest, UnknownKindStopsTheReaderAfterTheRecordsBeforeIt) {
  open_with("P" + name("Ann") + "F" + name("Bob") + "X" + "R" + name("Cid"));
  ASSERT_EQ(orders_first(o_), RC_OK);
  ASSERT_EQ(orders_next(o_), RC_OK);
  EXPECT_EQ(orders_get_kind(o_), 'F');
  // An unknown kind has no known length, so the reader cannot skip it and the R order behind it
  // stays out of reach.
  EXPECT_EQ(orders_next(o_), RC_MAGIC);
  // The kind byte is already in the record when the reader gives up, so a caller can see what
  // stopped it.
  EXPECT_EQ(orders_get_kind(o_), 'X');
}

TEST_F(OrdersFileTest, WriteTextOfLengthZeroOrWithAZeroByte) {
  open_with("W" + name("Ann") + name("Bob") + u16(0) +                             //
            "W" + name("Ann") + name("Bob") + u16(5) + std::string("ab\0cd", 5) +  //
            "P" + name("Cid"));
  ASSERT_EQ(orders_first(o_), RC_OK);
  auto text = orders_get_text(o_);
  ASSERT_NE(text, nullptr) << "an empty text is still a text";
  EXPECT_STREQ(text.get(), "");
  ASSERT_EQ(orders_next(o_), RC_OK);
  // As a C string the text ends at its inner zero, but all five stored bytes must be passed over,
  // or the next read would start at the zero byte.
  EXPECT_STREQ(orders_get_text(o_).get(), "ab");
  ASSERT_EQ(orders_next(o_), RC_OK) << "the reader moved past the whole stored text";
  EXPECT_EQ(describe(o_),
            "P id=-1 empire=Cid origin=- destination=- ships=-1 centre=- "
            "recipient=- text=-");
}

TEST_F(OrdersFileTest, ReadingAnotherRecordReleasesTheText) {
  open_with("W" + name("Ann") + name("Bob") + u16(2) + "hi" + "S" + name("Ann") + name("Vega") +
            name("Rigel") + i32(5));
  ASSERT_EQ(orders_first(o_), RC_OK);
  ASSERT_EQ(orders_next(o_), RC_OK);
  o_->kind = 'W';  // look behind the kind: the text must be gone
  EXPECT_EQ(orders_get_text(o_), nullptr);
  EXPECT_EQ(orders_next(o_), RC_NONE);
}

TEST_F(OrdersFileTest, AppendNeverMovesTheReadingPosition) {
  open_with("J" + i32(7) + name("Ann") + "P" + name("Ann"));
  ASSERT_EQ(orders_first(o_), RC_OK);
  // A second record is used for the append, so the one being read stays untouched.
  order* extra = orders_new();
  orders_set_kind(extra, 'R');
  orders_set_empire_name(extra, "Zed");
  ASSERT_EQ(orders_append(extra), RC_OK);
  orders_free(extra);
  ASSERT_EQ(orders_next(o_), RC_OK);
  EXPECT_EQ(orders_get_kind(o_), 'P');
  // The appended order comes after those that were there before, and the same pass of reading
  // reaches it.
  ASSERT_EQ(orders_next(o_), RC_OK);
  EXPECT_EQ(orders_get_kind(o_), 'R');
  EXPECT_EQ(orders_next(o_), RC_NONE);
}

TEST_F(OrdersFileTest, AppendRefusesWhatItCannotStore) {
  open_with("");
  orders_set_kind(o_, 'W');
  orders_set_empire_name(o_, "Ann");
  // The length is stored in 16 bits: 65536 does not fit, and 65535 is the longest text that does.
  orders_set_text(o_, std::string(65536, 't').c_str());
  EXPECT_EQ(orders_append(o_), RC_BAD);
  EXPECT_EQ(read_file(path()), orders_magic()) << "nothing written";

  orders_set_text(o_, std::string(65535, 't').c_str());
  ASSERT_EQ(orders_append(o_), RC_OK);
  // The 35 bytes are the kind, two names and the length.
  EXPECT_EQ(read_file(path()).size(), 8u + 35 + 65535);

  orders_set_kind(o_, 'x');
  EXPECT_EQ(orders_append(o_), RC_OK) << "an unknown kind writes nothing";
  EXPECT_EQ(read_file(path()).size(), 8u + 35 + 65535);

  ASSERT_EQ(orders_first(o_), RC_OK);
  EXPECT_EQ(std::strlen(orders_get_text(o_).get()), 65535u);
}

TEST_F(OrdersFileTest, AppendReportsAFailedWrite) {
  open_with("");
  orders_set_kind(o_, 'P');
  orders_set_empire_name(o_, "Ann");
  file_fault_set(1);
  EXPECT_EQ(orders_append(o_), RC_IO);
  // The fault is cleared before the close, which has to succeed.
  file_fault_set(0);
  ASSERT_EQ(orders_close(), RC_OK);
  EXPECT_EQ(orders_append(o_), RC_IO) << "no file open";
}

TEST(OrderRecordTest, NamesAreCutToFifteenCharacters) {
  order* o = orders_new();
  orders_set_kind(o, 'S');
  // Exactly 15 characters: the longest name kept whole, with its zero in the last place.
  orders_set_empire_name(o, "ExactlyFifteen!");
  EXPECT_EQ(o->empire_name[15], '\0');
  EXPECT_STREQ(o->empire_name, "ExactlyFifteen!");
  orders_set_origin(o, "ThisNameIsMuchTooLongForAField");
  char buf[16];
  EXPECT_STREQ(orders_get_origin(buf, o), "ThisNameIsMuchT");
  orders_free(o);
}

TEST(OrderRecordTest, ChangingTheKindKeepsFieldsButReleasesTheText) {
  order* o = orders_new();
  EXPECT_EQ(describe(o), std::string(1, '\0') +
                             " id=-1 empire=- origin=- destination=- ships=-1 centre=- "
                             "recipient=- text=-");
  orders_set_kind(o, 'W');
  orders_set_empire_name(o, "Ann");
  orders_set_text(o, "one");
  // The second text replaces the first.
  orders_set_text(o, "two");
  EXPECT_STREQ(orders_get_text(o).get(), "two");
  // Even setting the same kind again releases the text, so the kind must be set before the text.
  orders_set_kind(o, 'W');
  EXPECT_EQ(orders_get_text(o), nullptr);
  // The empire name set under W is still there under P, which has that field too.
  orders_set_kind(o, 'P');
  char buf[16];
  EXPECT_STREQ(orders_get_empire_name(buf, o), "Ann");
  orders_free(o);
}

// Which kinds have each field: on every other kind the setter must not store
// and the getter must answer -1 or null with the buffer untouched.
TEST(OrderRecordTest, AccessorsWorkOnlyOnTheirKinds) {
  // Pairs a setter with its getter and lists the kinds that have the field, so one loop can try
  // each field on each kind.
  struct NameField {
    const char* what;
    void (*set)(order*, const char*);
    char* (*get)(char*, const order*);
    const char* kinds;
  };
  const NameField names[] = {
      {"empire_name", orders_set_empire_name, orders_get_empire_name, "JSPFMWR"},
      {"origin", orders_set_origin, orders_get_origin, "S"},
      {"destination", orders_set_destination, orders_get_destination, "S"},
      {"centre", orders_set_centre, orders_get_centre, "M"},
      {"recipient", orders_set_recipient, orders_get_recipient, "W"},
  };
  struct NumberField {
    const char* what;
    void (*set)(order*, int32_t);
    int32_t (*get)(const order*);
    const char* kinds;
  };
  const NumberField numbers[] = {
      {"player_id", orders_set_player_id, orders_get_player_id, "J"},
      {"ships", orders_set_ships, orders_get_ships, "S"},
  };
  // Seven known kinds, the unknown X, and the zero of a new record; adding the character to a
  // std::string makes it part of the loop.
  for (char kind : std::string("JSPFMWRX") + '\0') {
    SCOPED_TRACE(std::string("kind ") + kind);
    order* o = orders_new();
    orders_set_kind(o, kind);
    for (const NameField& f : names) {
      // The zero kind is tested first because strchr finds the closing zero of the list and would
      // report the field as present.
      bool has = kind != '\0' && std::strchr(f.kinds, kind) != nullptr;
      f.set(o, "Vega");
      // The text differs from the name being set, so a getter that writes and still returns null
      // is caught.
      char buf[16] = "untouched";
      char* got = f.get(buf, o);
      if (has) {
        EXPECT_EQ(got, buf) << f.what;
        EXPECT_STREQ(buf, "Vega") << f.what;
      } else {
        EXPECT_EQ(got, nullptr) << f.what;
        EXPECT_STREQ(buf, "untouched") << f.what;
      }
    }
    for (const NumberField& f : numbers) {
      bool has = kind != '\0' && std::strchr(f.kinds, kind) != nullptr;
      f.set(o, 42);
      // On a kind without the field, the 42 must not come back.
      EXPECT_EQ(f.get(o), has ? 42 : -1) << f.what;
    }
    orders_set_text(o, "text");
    EXPECT_EQ(orders_get_text(o) != nullptr, kind == 'W');
    orders_free(o);
  }
}

TEST_F(OrdersFileTest, TellGivesTheOffsetOfTheNextRecord) {
  EXPECT_EQ(orders_tell(), -1) << "nothing open";
  open_with("P" + name("Ann") + "W" + name("Ann") + name("Bob") + u16(3) + "abc" + "X");
  EXPECT_EQ(orders_tell(), 8);
  ASSERT_EQ(orders_first(o_), RC_OK);
  EXPECT_EQ(orders_tell(), 8 + 17);
  ASSERT_EQ(orders_next(o_), RC_OK);
  // The P order takes 17 bytes and the W order 35 + 3 = 38, so the offset is 63, where the unread
  // X stands.
  EXPECT_EQ(orders_tell(), 8 + 17 + 38);
}

}  // namespace
