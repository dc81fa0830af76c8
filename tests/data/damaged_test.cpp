// Tests of the record files against damaged pairs: files that end inside a
// record or an entry, index offsets that point nowhere, names without their
// zero byte, an index out of order.  Walks end, lookups fail, nothing
// crashes, and a pack brings the pair back into shape.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/bytes.h"
#include "data/empire.h"
#include "support/testfs.h"

namespace {

std::string empire_record(const std::string& name, char flags = '\0') {
  return flags + field(name) + field("Home of " + name);
}

std::string entry(int64_t offset, const std::string& name) {
  return le32(offset) + field(name);
}

class DamagedTest : public ::testing::Test {
 protected:
  void TearDown() override {
    empire_close();
    empire_free(e_);
  }

  // Writes the pair and opens it.
  void open_pair(const std::string& data, const std::string& index) {
    write_file(data_path(), magic("CRV100E") + data);
    write_file(index_path(), magic("CRV100e") + index);
    ASSERT_EQ(empire_open(prefix_.c_str()), 0);
  }
  std::string data_path() const { return dir_.file("empire.data"); }
  std::string index_path() const { return dir_.file("empire.index"); }
  std::string name() const {
    char buf[16];
    empire_get_name(buf, e_);
    return buf;
  }
  std::vector<std::string> walk(int order) {
    std::vector<std::string> names;
    for (int rc = empire_first(e_, order); rc == 0 && names.size() < 100;
         rc = empire_next(e_, order)) {
      names.push_back(name());
    }
    return names;
  }
  int insert(const char* n) {
    empire_clear(e_);
    empire_set_name(e_, n);
    return empire_write(e_);
  }
  // Writes empire `n` (homeworld "Home of <n>") as an update of the record
  // the index holds under that name, as an object read earlier would be.
  int update(const char* n) {
    empire_clear(e_);
    empire_set_name(e_, n);
    empire_set_homeworld(e_, ("Home of " + std::string(n)).c_str());
    std::memcpy(e_->saved_name, e_->name, sizeof e_->name);
    e_->stored = 1;
    return empire_write(e_);
  }
  void pack_and_open() {
    empire_close();
    ASSERT_EQ(empire_pack(prefix_.c_str()), 0);
    ASSERT_EQ(empire_open(prefix_.c_str()), 0);
  }

  TempDir dir_;
  std::string prefix_ = dir_.prefix();
  empire* e_ = empire_new();
};

TEST_F(DamagedTest, DataFileEndingInsideARecord) {
  const std::string torn = empire_record("Cyg").substr(0, 10);
  open_pair(empire_record("Alf") + empire_record("Bet") + torn,
            entry(8, "Alf") + entry(41, "Bet") + entry(74, "Cyg"));
  EXPECT_EQ(walk(FILE_ORDER), (std::vector<std::string>{"Alf", "Bet"}));
  EXPECT_EQ(empire_prev(e_, FILE_ORDER), 0);  // the failed next left the cursor after Bet
  EXPECT_EQ(name(), "Alf");
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<std::string>{"Alf", "Bet"}));
  EXPECT_EQ(empire_find(e_, "Cyg"), 2);
  ASSERT_EQ(empire_last(e_, FILE_ORDER), 0);
  EXPECT_EQ(name(), "Bet");
  // A new record takes the place of the torn one.
  ASSERT_EQ(insert("Dor"), 0);
  EXPECT_EQ(e_->file_offset, 74);
  EXPECT_EQ(walk(FILE_ORDER), (std::vector<std::string>{"Alf", "Bet", "Dor"}));
  pack_and_open();
  EXPECT_EQ(read_file(data_path()), magic("CRV100E") + empire_record("Alf") + empire_record("Bet") +
                                        '\0' + field("Dor") + field(""));
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<std::string>{"Alf", "Bet", "Dor"}));
}

TEST_F(DamagedTest, IndexEndingInsideAnEntry) {
  open_pair(empire_record("Alf") + empire_record("Cyg"),
            entry(8, "Alf") + entry(41, "Cyg") + entry(74, "Zet").substr(0, 7));
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<std::string>{"Alf", "Cyg"}));
  ASSERT_EQ(empire_last(e_, KEY_ORDER), 0);
  EXPECT_EQ(name(), "Cyg");
  EXPECT_EQ(empire_find(e_, "Zet"), 2);
  ASSERT_EQ(insert("Bet"), 0);  // its entry goes after the last whole one
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<std::string>{"Alf", "Bet", "Cyg"}));
  empire_close();
  EXPECT_EQ(read_file(index_path()),
            magic("CRV100e") + entry(8, "Alf") + entry(74, "Bet") + entry(41, "Cyg"));
}

TEST_F(DamagedTest, IndexOffsetsPointingAtNoRecord) {
  struct Case {
    const char* what;
    int64_t offset;
  };
  const Case cases[] = {
      {"past the end", 8 + 10 * 33}, {"one record past the end", 107}, {"inside a record", 9},
      {"in the magic", 0},           {"negative", -33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = empire_record("Alf") + empire_record("Bet");
    open_pair(data, entry(8, "Alf") + entry(c.offset, "Xen"));
    EXPECT_EQ(empire_find(e_, "Xen"), 2);
    ASSERT_EQ(empire_first(e_, KEY_ORDER), 0);
    EXPECT_EQ(empire_next(e_, KEY_ORDER), 2);   // the walk ends at the broken entry
    ASSERT_EQ(empire_next(e_, FILE_ORDER), 0);  // the data cursor stayed after Alf
    EXPECT_EQ(name(), "Bet");
    // An update through the broken entry writes nothing.
    EXPECT_EQ(update("Xen"), 7);
    empire_close();
    EXPECT_EQ(read_file(data_path()), magic("CRV100E") + data);
  }
}

// An entry giving exactly the end of a data file of whole records (an index
// cut or damaged by hand): reading through it finds nothing, and an update
// writes the record there, so the entry points at a record again.  At the end
// of a data file that ends inside a record it is refused like any offset
// inside a record.
TEST_F(DamagedTest, UpdateThroughAnEntryAtTheEndWritesTheRecordThere) {
  const std::string data = empire_record("Alf") + empire_record("Bet");
  open_pair(data, entry(8, "Alf") + entry(74, "Xen"));
  EXPECT_EQ(empire_find(e_, "Xen"), 2);
  ASSERT_EQ(update("Xen"), 0);
  EXPECT_EQ(e_->file_offset, 74);
  ASSERT_EQ(empire_find(e_, "Xen"), 0);
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<std::string>{"Alf", "Xen"}));
  empire_close();
  EXPECT_EQ(read_file(data_path()), magic("CRV100E") + data + empire_record("Xen"));

  const std::string torn = data + empire_record("Cyg").substr(0, 5);
  open_pair(torn, entry(8, "Alf") + entry(8 + 2 * 33 + 5, "Xen"));
  EXPECT_EQ(update("Xen"), 7);
  empire_close();
  EXPECT_EQ(read_file(data_path()), magic("CRV100E") + torn);
}

// Walks whose every step re-finds the record it stands on by that record's
// key, as the turn's walks do (an update of it, or a find of another name and
// then of its own), over pairs where that search lands elsewhere: two
// records with one key, a record whose key is not its entry's.  Each walk
// visits every entry or record once and ends.
TEST_F(DamagedTest, WalksThatReFindTheirRecordEnd) {
  enum class Step { kUpdate, kFindOtherThenOwn };
  struct Case {
    const char* what;
    std::string data;
    std::string index;
    int order;
    Step step;
    std::vector<std::string> visited;
  };
  const std::string alf = empire_record("Alf");
  const std::string bet = empire_record("Bet");
  const std::string cyg = empire_record("Cyg");
  const std::string two_bet = entry(8, "Alf") + entry(41, "Bet") + entry(74, "Bet") + entry(107, "Cyg");
  const std::vector<Case> cases = {
      {"one key twice, updated in key order", alf + bet + bet + cyg, two_bet, KEY_ORDER,
       Step::kUpdate, {"Alf", "Bet", "Bet", "Cyg"}},
      {"one key twice, found in key order", alf + bet + bet + cyg, two_bet, KEY_ORDER,
       Step::kFindOtherThenOwn, {"Alf", "Bet", "Bet", "Cyg"}},
      {"one key twice, updated in file order", alf + bet + bet + cyg, two_bet, FILE_ORDER,
       Step::kUpdate, {"Alf", "Bet", "Bet", "Cyg"}},
      {"a record whose key is not its entry's", alf + empire_record("Bez") + cyg,
       entry(8, "Alf") + entry(41, "Bet") + entry(74, "Cyg"), KEY_ORDER, Step::kFindOtherThenOwn,
       {"Alf", "Bez", "Cyg"}},
      {"a record whose key is not its entry's, updated", alf + empire_record("Bez") + cyg,
       entry(8, "Alf") + entry(41, "Bet") + entry(74, "Cyg"), KEY_ORDER, Step::kUpdate,
       {"Alf", "Bez", "Cyg"}},
      {"an index out of order", alf + bet + cyg, entry(74, "Cyg") + entry(8, "Alf") + entry(41, "Bet"),
       KEY_ORDER, Step::kFindOtherThenOwn, {"Cyg", "Alf", "Bet"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_pair(c.data, c.index);
    std::vector<std::string> visited;
    empire* other = empire_new();
    for (int rc = empire_first(e_, c.order); rc == 0 && visited.size() < 20;
         rc = empire_next(e_, c.order)) {
      visited.push_back(name());
      if (c.step == Step::kUpdate) {
        empire_set_homeworld(e_, "Changed");
        empire_write(e_);
      } else {
        empire_find(other, "Alf");
        empire_find(other, name().c_str());
      }
    }
    empire_free(other);
    EXPECT_EQ(visited, c.visited);
    empire_close();
  }
}

TEST_F(DamagedTest, NamesWithoutTheirZeroByteEndAfterFifteen) {
  const std::string full = "ABCDEFGHIJKLMNOP";  // 16 letters, no zero byte
  open_pair(std::string(1, '\0') + full + full, le32(8) + full);
  ASSERT_EQ(empire_first(e_, FILE_ORDER), 0);
  EXPECT_EQ(name(), "ABCDEFGHIJKLMNO");
  char home[16];
  empire_get_homeworld(home, e_);
  EXPECT_STREQ(home, "ABCDEFGHIJKLMNO");
  ASSERT_EQ(empire_find(e_, "abcdefghijklmno"), 0);
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<std::string>{"ABCDEFGHIJKLMNO"}));
}

TEST_F(DamagedTest, IndexOutOfOrderStillEndsEveryWalkAndPackSortsIt) {
  open_pair(empire_record("Alf") + empire_record("Bet") + empire_record("Cyg"),
            entry(74, "Cyg") + entry(41, "Bet") + entry(8, "Alf"));
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<std::string>{"Cyg", "Bet", "Alf"}));
  ASSERT_EQ(insert("Dor"), 0);  // one pass: not sorted yet, but done
  EXPECT_EQ(walk(KEY_ORDER).size(), 4u);
  pack_and_open();
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<std::string>{"Alf", "Bet", "Cyg", "Dor"}));
}

TEST_F(DamagedTest, FlagBitsOtherThanDeletedAreWrittenBack) {
  open_pair(empire_record("Alf", '\x80'), entry(8, "Alf"));
  ASSERT_EQ(empire_find(e_, "Alf"), 0);
  EXPECT_EQ(empire_deleted(e_), 0);
  empire_set_homeworld(e_, "New");
  ASSERT_EQ(empire_write(e_), 0);
  ASSERT_EQ(empire_delete(e_), 0);
  EXPECT_EQ(empire_deleted(e_), 1);
  empire_close();
  EXPECT_EQ(read_file(data_path()).substr(8, 1), "\x81");
}

}  // namespace
