// Tests of the host's random sequence: the same values as the C library's
// srandom()/random() on glibc, for the seeds the host uses and the edges.
#include "util/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// The values the C library gives after srandom(seed).
std::vector<long> library_values(unsigned seed, int n) {
  srandom(seed);
  std::vector<long> out(static_cast<std::size_t>(n));
  for (long& v : out) v = random();
  return out;
}

std::vector<long> our_values(unsigned seed, int n) {
  random_seed(seed);
  std::vector<long> out(static_cast<std::size_t>(n));
  for (long& v : out) v = random_next();
  return out;
}

// The first values after seed 1, as every glibc gives them: they hold on any
// platform, since the sequence is our own.
TEST(RandomTest, SeedOneStartsWithTheKnownValues) {
  random_seed(1);
  const long known[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793,
                        424238335,  719885386, 1649760492, 596516649,  1189641421};
  for (long v : known) EXPECT_EQ(random_next(), v);
}

TEST(RandomTest, SeedZeroIsSeedOne) {
  EXPECT_EQ(our_values(0, 1000), our_values(1, 1000));
}

TEST(RandomTest, SameSequenceAsTheCLibrary) {
#ifndef __GLIBC__
  GTEST_SKIP() << "the comparison needs glibc's random(); this C library has another generator";
#else
  unsigned now = static_cast<unsigned>(std::time(nullptr));
  std::vector<unsigned> seeds = {0u,          1u,          2u,          3u,          42u,
                                 127773u,     127774u,     16807u,      65535u,      65536u,
                                 2147483646u, 2147483647u, 2147483648u, 2147483649u, 4000000000u,
                                 UINT_MAX - 1, UINT_MAX,
                                 // times as the host seeds with them: past, now and to come
                                 946684800u, 1700000000u, 1798000000u, 2145916800u, now, now + 1};
  std::srand(now);
  for (int i = 0; i < 40; ++i) {
    seeds.push_back(static_cast<unsigned>(std::rand()) * 2654435761u + static_cast<unsigned>(i));
  }
  for (unsigned seed : seeds) {
    SCOPED_TRACE(seed);
    // Long enough to wrap the ring many times over.
    ASSERT_EQ(our_values(seed, 20000), library_values(seed, 20000));
  }
  // A long run, and a seed taken anew in the middle of the values made
  // ahead.
  random_seed(now);
  srandom(now);
  for (int i = 0; i < 2000003; ++i) ASSERT_EQ(random_next(), random()) << i;
  random_seed(7);
  srandom(7);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(random_next(), random()) << i;
#endif
}

}  // namespace
