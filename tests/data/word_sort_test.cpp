// The sort of the entries that wait for their places in an index, against
// std::sort of (hi, lo, number) over random items: high words of every
// width and in any bits, many items sharing a high word or both words, few
// items (sorted by comparison at once) and many (by buckets), high words
// that differ in a few bits of each byte (letters) or in bits far apart,
// and nothing to sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "data/word_sort.h"

namespace {

struct Case {
  const char* what;
  std::size_t count;
  uint64_t hi_values;  // distinct high words drawn from (0: any 64 bits)
  uint64_t lo_values;  // distinct low words alike
  int shift;           // where the high word's bits stand
  // Spreads the drawn high word's bits: each of its bytes, masked with
  // this, over the bytes of the high word (0: the word as drawn).
  uint8_t byte_mask = 0;
};

// The high word of a case whose bits are spread: byte k of `drawn` masked
// and put in byte k, over a background every item shares.
uint64_t spread(uint64_t drawn, uint8_t mask) {
  uint64_t out = 0x6060606060606060ULL;
  for (int k = 0; k < 8; ++k) out |= ((drawn >> (8 * k)) & mask) << (8 * k);
  return out;
}

TEST(WordSortTest, SortsAsTheComparisonSortOfBothWordsAndTheNumber) {
  const Case cases[] = {
      {"nothing", 0, 0, 0, 0},
      {"one", 1, 0, 0, 0},
      {"two equal", 2, 1, 1, 0},
      {"a few hundred", 300, 0, 0, 0},
      {"a few hundred sharing words", 300, 3, 2, 0},
      {"just enough for the buckets", 512, 9, 2, 0},
      {"high words in the lowest bits", 4000, 5000, 3, 0},
      {"high words in a few bits", 4000, 0, 0, 61},
      {"any words", 5000, 0, 0, 0},
      {"few high words", 5000, 7, 0, 0},
      {"few of both", 5000, 5, 3, 0},
      {"all the same", 3000, 1, 1, 0},
      {"top bits only", 4000, 0, 0, 53},
      {"a number's bits", 4000, 1u << 20, 1, 0},
      {"bits across two digits", 4000, 64, 2, 9},
      {"letters", 6000, 0, 0, 0, 0x1F},
      {"letters sharing their first ones", 6000, 1u << 20, 2, 0, 0x1F},
      {"two bits of each byte", 5000, 0, 3, 0, 0x81},
      {"one bit of each byte", 3000, 0, 0, 0, 0x10},
      {"a bit per byte of the lowest ones", 3000, 0xFFFF, 2, 0, 0x01},
  };
  std::mt19937_64 draw(17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 4; ++round) {
      std::vector<WordItem> items(c.count);
      std::vector<uint64_t> lows(c.count);
      for (std::size_t i = 0; i < c.count; ++i) {
        uint64_t hi = c.hi_values == 0 ? draw() : draw() % c.hi_values;
        if (c.byte_mask != 0) hi = spread(hi, c.byte_mask);
        lows[i] = c.lo_values == 0 ? draw() : draw() % c.lo_values;
        items[i] = WordItem{c.shift == 0 ? hi : hi << c.shift, static_cast<uint32_t>(i)};
      }
      std::vector<WordItem> want = items;
      std::sort(want.begin(), want.end(), [&lows](const WordItem& a, const WordItem& b) {
        return std::tie(a.hi, lows[a.number], a.number) < std::tie(b.hi, lows[b.number], b.number);
      });
      word_sort(items, [&lows](uint32_t number) { return lows[number]; });
      ASSERT_EQ(items.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(items[i].number, want[i].number) << "at " << i;
        ASSERT_EQ(items[i].hi, want[i].hi) << "at " << i;
      }
    }
  }
}

}  // namespace
