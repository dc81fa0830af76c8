// The position map against the straightforward one: random sequences of
// adds, finds and searches through both, and after every step the map's file
// as written out must be the reference's file byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "rules/reference/tmpmap_reference.h"
#include "rules/tmpmap.h"
#include "support/testfs.h"

namespace {

struct Sequence {
  unsigned seed;
  int steps;
  int spread;           // coordinates from -spread to spread - 1
  int lookup_every = 1;  // the steps between: adds alone, repeats among them
};

class TmpmapCompareTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(TmpmapCompareTest, SameAnswersAndSameFileAfterEveryStep) {
  const Sequence& s = GetParam();
  TempDir ours;
  TempDir theirs;
  ASSERT_EQ(tmpmap_create(ours.prefix().c_str()), 0);
  ASSERT_EQ(reference::tmpmap_create(theirs.prefix().c_str()), 0);
  std::mt19937 random(s.seed);
  auto coordinate = [&]() {
    int wide = random() % 8 == 0 ? 32768 : s.spread;  // now and then anywhere
    return static_cast<int16_t>(static_cast<int>(random() % (2 * wide)) - wide);
  };
  for (int step = 0; step < s.steps && !HasFailure(); ++step) {
    SCOPED_TRACE(step);
    location loc{coordinate(), coordinate()};
    if (step % s.lookup_every != 0) {
      EXPECT_EQ(tmpmap_add(loc), reference::tmpmap_add(loc));
      continue;
    }
    EXPECT_EQ(tmpmap_find(loc), reference::tmpmap_find(loc));
    if (random() % 3 != 0) {
      EXPECT_EQ(tmpmap_add(loc), reference::tmpmap_add(loc));
    }
    ASSERT_EQ(tmpmap_sync(), 0);
    EXPECT_EQ(tmpmap_search(loc), reference::tmpmap_search(loc));
    EXPECT_EQ(read_file(ours.file("pos.temp")), read_file(theirs.file("pos.temp")));
  }
  EXPECT_EQ(tmpmap_close(), reference::tmpmap_close());
  EXPECT_FALSE(file_present(ours.file("pos.temp")));
  EXPECT_FALSE(file_present(theirs.file("pos.temp")));
}

INSTANTIATE_TEST_SUITE_P(Sequences, TmpmapCompareTest,
                         ::testing::Values(Sequence{1, 400, 4}, Sequence{2, 600, 12},
                                           Sequence{3, 800, 300}, Sequence{4, 300, 1},
                                           Sequence{5, 700, 6, 7}, Sequence{6, 3000, 40, 50},
                                           Sequence{7, 2000, 2, 300}));

}  // namespace
