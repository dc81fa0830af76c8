// Tests of the empire table: the key order of names, letter case, and the
// bytes of its two files.
#include "data/empire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/bytes.h"
#include "data/tables.h"
#include "support/testfs.h"

namespace {

// Stores empires through one shared record, then checks what the table gives back and, once it is
// closed, the raw bytes of its files. insert() and key_walk() both overwrite that record, so a
// test that goes on to change, delete or read a stored empire calls empire_find first. File
// contents are compared only after empire_close.
class EmpireTest : public TableTest<EmpireApi> {
 protected:
  empire*& e_ = rec_;

  int insert(const char* name, const char* home = "") {
    empire_clear(e_);
    empire_set_name(e_, name);
    empire_set_homeworld(e_, home);
    return empire_write(e_);
  }
  // Stops at the first nonzero code, so a step that fails shows up as a list that is too short.
  std::vector<std::string> key_walk() {
    std::vector<std::string> names;
    char buf[16];
    for (int rc = empire_first(e_, KEY_ORDER); rc == 0; rc = empire_next(e_, KEY_ORDER)) {
      empire_get_name(buf, e_);
      names.push_back(buf);
    }
    return names;
  }
};

// Folding to capitals instead would put '_' (95) after 'B' (66), and comparing signed bytes would
// put \xc9 and \xe9 first; either breaks the expected order.
TEST_F(EmpireTest, NamesSortFoldingOnlyAToZAndAsUnsignedBytes) {
  // In key order: '[' (91) and '_' (95) fall below the folded letters, a
  // prefix comes first, bytes above 127 come last and are not folded.
  const std::vector<std::string> sorted = {"[",  "_q",  "Ab", "abc",   "ABD",  "B_x",
                                           "Ba", "Zed", "zz", "\xc9x", "\xe9t"};
  const std::vector<std::string> inserted = {"zz",  "Ba", "\xe9t", "ABD", "[",    "Zed",
                                             "abc", "_q", "B_x",   "Ab",  "\xc9x"};
  for (const std::string& name : inserted) ASSERT_EQ(insert(name.c_str()), 0) << name;
  EXPECT_EQ(key_walk(), sorted);
  empire_close();
  ASSERT_EQ(empire_pack(prefix_.c_str()), 0);  // the index rebuilt from data order
  ASSERT_EQ(empire_open(prefix_.c_str()), 0);
  EXPECT_EQ(key_walk(), sorted);
}

TEST_F(EmpireTest, LetterCaseDoesNotMakeAnotherKey) {
  ASSERT_EQ(insert("Vega", "Home"), 0);
  EXPECT_EQ(insert("VEGA"), 8);
  EXPECT_EQ(insert("vega"), 8);
  ASSERT_EQ(empire_find(e_, "vEgA"), 0);
  char buf[16];
  empire_get_name(buf, e_);
  EXPECT_STREQ(buf, "Vega");  // the name as stored
  empire_get_homeworld(buf, e_);
  EXPECT_STREQ(buf, "Home");
  EXPECT_EQ(key_walk(), (std::vector<std::string>{"Vega"}));
}

TEST_F(EmpireTest, RenameInLetterCaseOnlyKeepsTheIndexEntry) {
  ASSERT_EQ(insert("Vega"), 0);
  ASSERT_EQ(insert("Altair"), 0);
  ASSERT_EQ(empire_find(e_, "vega"), 0);
  empire_set_name(e_, "VEGA");
  ASSERT_EQ(empire_write(e_), 0);
  empire_close();
  std::string index = read_file(dir_.file("empire.index"));
  // Skips the magic (8), Altair's entry (20) and the offset in the second entry (4). Both
  // spellings are one key, so the index keeps the old one while the data file takes the new.
  EXPECT_EQ(index.substr(8 + 20 + 4, 16), field("Vega"));
  EXPECT_EQ(read_file(dir_.file("empire.data")).substr(8 + 1, 16), field("VEGA"));
}

TEST_F(EmpireTest, FilesHoldTheRecordsAndEntriesByteForByte) {
  ASSERT_EQ(insert("Sol", "Terra"), 0);
  ASSERT_EQ(insert("Rigel", "Rigel IV"), 0);
  ASSERT_EQ(empire_find(e_, "Sol"), 0);
  ASSERT_EQ(empire_delete(e_), 0);
  empire_close();
  // Deleting Sol sets its first byte to 1 and leaves the record and its index entry in place.
  // Rigel therefore starts at 8 + 1 + 16 + 16 = 41, and its entry comes first by name.
  EXPECT_EQ(read_file(dir_.file("empire.data")),
            magic("CRV100E") + '\1' + field("Sol") + field("Terra") +  //
                '\0' + field("Rigel") + field("Rigel IV"));
  EXPECT_EQ(read_file(dir_.file("empire.index")),
            magic("CRV100e") + le32(41) + field("Rigel") + le32(8) + field("Sol"));
}

TEST_F(EmpireTest, SettersCutLongNamesAndKeepTheBytesAfterTheZero) {
  // Set directly, because insert() clears the record first. Fifteen letters and a zero fill the 16
  // bytes; "Sol" and its zero then replace just the first four, leaving E to O behind them.
  empire_set_name(e_, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  char buf[16];
  empire_get_name(buf, e_);
  EXPECT_STREQ(buf, "ABCDEFGHIJKLMNO");
  empire_set_name(e_, "Sol");
  ASSERT_EQ(empire_write(e_), 0);
  empire_close();
  // What stood after the zero byte reaches the file as it stood.
  EXPECT_EQ(read_file(dir_.file("empire.data")).substr(9, 16),
            std::string("Sol\0EFGHIJKLMNO\0", 16));
}

}  // namespace
