// Tests of the position map: its file bytes, its memcmp order, lookups, and
// that it leaves no file behind.
#include "rules/tmpmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "support/testfs.h"
#include "util/coding.h"
#include "util/file.h"
#include "support/fault_switch.h"

namespace {

const std::string kMagic("CRV100T\0", 8);

// A location as the map stores it.
std::string stored(location loc) {
  uint8_t b[4];
  encode_i16(b, loc.x);
  encode_i16(b + 2, loc.y);
  return std::string(reinterpret_cast<char*>(b), 4);
}

class TmpmapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(tmpmap_create(dir_.prefix().c_str()), 0); }
  void TearDown() override {
    file_fault_set(0);
    tmpmap_close();
  }
  std::string map_file() const { return dir_.file("pos.temp"); }

  TempDir dir_;
};

// Coordinates whose bytes order differently from their values: negative
// numbers have high bytes of 0xFF, and x's low byte comes first.  (-1, -1)
// is four bytes of 0xFF, the last entry of all.
const std::vector<location> kLocations = {
    {0, 0},    {-1, 0},   {1, 0},    {256, 0},  {0, 1},          {0, -1},         {255, 1},
    {-20, 19}, {19, -20}, {-256, 3}, {3, -256}, {32767, -32768}, {-32768, 32767}, {7, 7},
    {-1, -1},  {-2, -1},
};

TEST_F(TmpmapTest, EntriesAreDistinctAndInByteOrder) {
  std::set<std::string> expected;  // std::string compares its chars as unsigned, like memcmp
  for (int round = 0; round < 2; ++round) {
    for (auto it = kLocations.rbegin(); it != kLocations.rend(); ++it) {
      EXPECT_EQ(tmpmap_add(*it), 0);
      expected.insert(stored(*it));
    }
  }
  std::string bytes = kMagic;
  for (const auto& e : expected) bytes += e;
  EXPECT_EQ(tmpmap_sync(), 0);
  EXPECT_EQ(read_file(map_file()), bytes);
}

TEST_F(TmpmapTest, FindAndSearchSeeExactlyTheAddedLocations) {
  EXPECT_EQ(tmpmap_find({0, 0}), 2);
  EXPECT_EQ(tmpmap_search({0, 0}), -1);
  EXPECT_EQ(tmpmap_find({-1, -1}), 2);
  for (std::size_t i = 0; i < kLocations.size(); i += 2) ASSERT_EQ(tmpmap_add(kLocations[i]), 0);

  ASSERT_EQ(tmpmap_sync(), 0);
  std::string bytes = read_file(map_file());
  for (std::size_t i = 0; i < kLocations.size(); ++i) {
    SCOPED_TRACE(i);
    location loc = kLocations[i];
    if (i % 2 == 0) {
      EXPECT_EQ(tmpmap_find(loc), 0);
      long at = tmpmap_search(loc);
      ASSERT_GE(at, 8);
      EXPECT_EQ(bytes.substr(at, 4), stored(loc));
    } else {
      EXPECT_EQ(tmpmap_find(loc), 2);
      EXPECT_EQ(tmpmap_search(loc), -1);
    }
  }
}

TEST_F(TmpmapTest, CreateEmptiesAnOldMap) {
  ASSERT_EQ(tmpmap_add({5, 5}), 0);
  tmpmap_close();
  write_file(map_file(), kMagic + stored({1, 1}) + stored({2, 2}));
  ASSERT_EQ(tmpmap_create(dir_.prefix().c_str()), 0);
  EXPECT_EQ(read_file(map_file()), kMagic);
  EXPECT_EQ(tmpmap_find({1, 1}), 2);
  EXPECT_EQ(tmpmap_find({5, 5}), 2);
}

TEST_F(TmpmapTest, CloseDeletesTheMap) {
  ASSERT_EQ(tmpmap_add({1, 2}), 0);
  EXPECT_TRUE(file_present(map_file()));
  EXPECT_EQ(tmpmap_close(), 0);
  EXPECT_FALSE(file_present(map_file()));
  EXPECT_EQ(tmpmap_close(), 3);  // nothing left to delete
}

TEST_F(TmpmapTest, FailedWriteIsReported) {
  ASSERT_EQ(tmpmap_add({9, 9}), 0);
  file_fault_set(1);
  EXPECT_EQ(tmpmap_sync(), 3);
}

// Until the map is written out its file holds only the magic; a map that is
// not open takes nothing and finds nothing.
TEST_F(TmpmapTest, FileHoldsTheEntriesOnlyOnceSynced) {
  ASSERT_EQ(tmpmap_add({3, 4}), 0);
  EXPECT_EQ(read_file(map_file()), kMagic);
  ASSERT_EQ(tmpmap_sync(), 0);
  EXPECT_EQ(read_file(map_file()), kMagic + stored({3, 4}));
  ASSERT_EQ(tmpmap_close(), 0);
  EXPECT_EQ(tmpmap_add({1, 1}), 3);
  EXPECT_EQ(tmpmap_find({3, 4}), 2);
  EXPECT_EQ(tmpmap_search({3, 4}), -1);
  EXPECT_EQ(tmpmap_sync(), 3);
}

TEST(TmpmapCreateTest, MissingDirectoryGivesThreeAndNoFile) {
  TempDir dir;
  std::string prefix = dir.file("missing/");
  EXPECT_EQ(tmpmap_create(prefix.c_str()), 3);
  EXPECT_FALSE(file_present(prefix + "pos.temp"));
  EXPECT_EQ(tmpmap_close(), 3);
}

TEST(TmpmapCreateTest, UnwritableMagicLeavesNoFile) {
  TempDir dir;
  file_fault_set(1);
  EXPECT_EQ(tmpmap_create(dir.prefix().c_str()), 3);
  file_fault_set(0);
  EXPECT_FALSE(file_present(dir.file("pos.temp")));
}

}  // namespace

namespace {

// A link planted as pos.temp is removed, never written through.
TEST(TmpmapScratchTest, CreateNeverWritesThroughALink) {
  TempDir dir;
  const std::string victim = dir.file("victim");
  write_file(victim, "keep me");
  ASSERT_EQ(::symlink(victim.c_str(), dir.file("pos.temp").c_str()), 0);
  ASSERT_EQ(tmpmap_create(dir.prefix().c_str()), 0);
  EXPECT_EQ(tmpmap_add({1, 2}), 0);
  tmpmap_close();
  EXPECT_EQ(read_file(victim), "keep me");
}

}  // namespace
