// Tests of the fleet table: numbers as keys, the remembered greatest number
// that spares ascending inserts their sort pass, and the stored distance.
#include "data/fleets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/bytes.h"
#include "data/tables.h"
#include "support/testfs.h"

namespace {

// Inserts fleets in orders that would expose a stale greatest number, then walks the index by key
// to see that each entry still landed in its sorted place. The cases differ in how the remembered
// number could go wrong: a smaller insert, a reopened pair, a raised key, a different pair. The
// remaining tests cover deletion, the narrowing of the distance on its way to the file, the exact
// file bytes and an empty index.
class FleetsTest : public TableTest<FleetApi> {
 protected:
  fleet*& f_ = rec_;
};

// 3 arrives below the greatest and must not replace it; 8 then goes after 7 again.
TEST_F(FleetsTest, AscendingNumbersAndOthersKeepKeyOrder) {
  ASSERT_EQ(insert(5), 0);
  ASSERT_EQ(insert(6), 0);
  ASSERT_EQ(insert(7), 0);
  ASSERT_EQ(insert(3), 0);
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<int>{3, 5, 6, 7}));
  ASSERT_EQ(insert(8), 0);
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<int>{3, 5, 6, 7, 8}));
}

TEST_F(FleetsTest, FirstInsertIntoAFilledIndexLearnsItsGreatestNumber) {
  for (int32_t n : {10, 30, 20}) ASSERT_EQ(insert(n), 0);
  fleets_close();
  ASSERT_EQ(fleets_open(dir_.prefix().c_str()), 0);
  ASSERT_EQ(insert(15), 0);
  ASSERT_EQ(insert(31), 0);
  ASSERT_EQ(insert(-4), 0);
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<int>{-4, 10, 15, 20, 30, 31}));
}

// Raising 2 to 10 leaves 10 as the greatest. If 3 were still remembered, 5 would pass for an
// ascending insert and stay behind 10, giving 1, 3, 10, 5.
TEST_F(FleetsTest, UpdateRaisingANumberMakesTheGreatestUnknown) {
  for (int32_t n : {1, 2, 3}) ASSERT_EQ(insert(n), 0);
  ASSERT_EQ(fleets_find(f_, 2), 0);
  fleets_set_number(f_, 10);
  ASSERT_EQ(fleets_write(f_), 0);
  ASSERT_EQ(insert(5), 0);
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<int>{1, 3, 5, 10}));
}

// The first pair ends at 3 and the second at 20, so a number carried over from the first would
// leave 5 after 20.
TEST_F(FleetsTest, OpeningAnotherPairMakesTheGreatestUnknown) {
  for (int32_t n : {1, 2, 3}) ASSERT_EQ(insert(n), 0);
  fleets_close();
  // Another game's pair, written by another run, with greater numbers.
  TempDir other;
  std::string data = magic("CRV100F");
  std::string index = magic("CRV100f");
  for (int32_t n : {10, 20}) {
    // The offset is taken before the record is appended, so it points at the record's first byte:
    // 8 for fleet 10, then 8 + 59 = 67 for fleet 20.
    index += le32(static_cast<int64_t>(data.size())) + le32(n);
    data += '\0' + le32(n) + field("") + field("") + field("") + le32(0) + le16(0);
  }
  write_file(other.file("fleets.data"), data);
  write_file(other.file("fleets.index"), index);
  ASSERT_EQ(fleets_open(other.prefix().c_str()), 0);
  ASSERT_EQ(insert(5), 0);
  EXPECT_EQ(walk(KEY_ORDER), (std::vector<int>{5, 10, 20}));
}

// The deleted record stays in the index with its mark set, so a second 4 is refused as a duplicate
// (8) and the walk from the end still reaches it.
TEST_F(FleetsTest, NumberOfADeletedFleetIsStillTaken) {
  ASSERT_EQ(insert(4), 0);
  ASSERT_EQ(fleets_delete(f_), 0);
  EXPECT_EQ(insert(4), 8);
  ASSERT_EQ(fleets_last(f_, KEY_ORDER), 0);
  EXPECT_EQ(fleets_get_number(f_), 4);
  EXPECT_EQ(fleets_deleted(f_), 1);
}

TEST_F(FleetsTest, DistanceKeepsItsLowSixteenBits) {
  struct Case {
    int32_t distance;
    int32_t back;
  };
  // 65636 leaves 100 in its low 16 bits; -1 leaves 65535, since the stored value is read back
  // without a sign.
  const Case cases[] = {{65536 + 100, 100}, {-1, 65535}, {0, 0}, {65535, 65535}, {-65536, 0}};
  int32_t number = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    fleets_clear(f_);
    fleets_set_number(f_, number);
    EXPECT_EQ(fleets_set_distance(f_, c.distance), c.distance);
    ASSERT_EQ(fleets_write(f_), 0);
    EXPECT_EQ(fleets_get_distance(f_), c.distance);  // memory keeps all 32 bits
    // Cleared so that the distance checked next comes from the table and not from what memory
    // still held. Each case has its own number, as a repeated one would be refused.
    fleets_clear(f_);
    ASSERT_EQ(fleets_find(f_, number++), 0);
    EXPECT_EQ(fleets_get_distance(f_), c.back);
  }
}

TEST_F(FleetsTest, RecordAndEntryHoldTheirFieldsByteForByte) {
  fleets_set_number(f_, -2);
  fleets_set_owner(f_, "Ann");
  fleets_set_origin(f_, "Vega");
  fleets_set_destination(f_, "Sol");
  fleets_set_ships(f_, 0x01020304);
  // The upper half, 0x7ffe, is lost in the file; the differing bytes of ships and distance show
  // that the low byte is written first.
  fleets_set_distance(f_, 0x7ffe0102);
  ASSERT_EQ(fleets_write(f_), 0);
  char buf[16];
  fleets_get_owner(buf, f_);
  EXPECT_STREQ(buf, "Ann");
  fleets_get_origin(buf, f_);
  EXPECT_STREQ(buf, "Vega");
  fleets_get_destination(buf, f_);
  EXPECT_STREQ(buf, "Sol");
  fleets_close();
  EXPECT_EQ(read_file(dir_.file("fleets.data")), magic("CRV100F") + '\0' + le32(-2) + field("Ann") +
                                                     field("Vega") + field("Sol") +
                                                     le32(0x01020304) + le16(0x0102));
  EXPECT_EQ(read_file(dir_.file("fleets.index")), magic("CRV100f") + le32(8) + le32(-2));
}

TEST_F(FleetsTest, EmptyIndexHasNoLastFleet) {
  EXPECT_EQ(fleets_last(f_, KEY_ORDER), 2);
}

}  // namespace
