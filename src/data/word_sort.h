// A sort of items by two 64-bit words and then by their numbers, for the
// entries that wait for their places in an index.  The items go to buckets
// by the highest 14 bits in which their high words differ, in place; then
// each bucket, small enough to stay in the cache, is sorted by comparison
// of the high word, the low word (asked for by the item's number: items
// stay small) and the number.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

struct WordItem {
  uint64_t hi;
  uint32_t number;
};

// Sorts `items` by (hi, lo_of(number), number) ascending.
template <class LowWord>
void word_sort(std::vector<WordItem>& items, LowWord lo_of) {
  constexpr int kBits = 14;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  constexpr std::size_t kFewItems = 512;
  const std::size_t n = items.size();
  auto before = [&lo_of](const WordItem& a, const WordItem& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    uint64_t x = lo_of(a.number);
    uint64_t y = lo_of(b.number);
    return x != y ? x < y : a.number < b.number;
  };
  uint64_t differ = 0;
  for (const WordItem& item : items) differ |= item.hi ^ items.front().hi;
  // A few items, or one high word in all, are sorted by comparison at once.
  if (n < kFewItems || differ == 0) {
    std::sort(items.begin(), items.end(), before);
    return;
  }
  // The bucket of an item is made of the highest kBits bits in which the
  // high words differ, in their order (the bits where all agree tell
  // nothing: names, say, differ in a few bits of each letter), taken as at
  // most kRuns runs of neighbouring bits.  Every high word agrees in the bits
  // not taken above the lowest one taken, so the buckets go in order.
  constexpr int kRuns = 4;
  struct Run {
    int shift;
    uint64_t mask;
    int at;
  };
  Run runs[kRuns] = {};
  int taken = 0;
  int count = 0;
  for (uint64_t rest = differ; rest != 0 && taken < kBits && count < kRuns; ++count) {
    const int top = 63 - std::countl_zero(rest);
    const int ones = std::countl_one(rest << (63 - top));
    const int length = std::min(ones, kBits - taken);
    const int low = top - length + 1;
    taken += length;
    runs[count] = Run{low, (uint64_t{1} << length) - 1, kBits - taken};
    rest &= low == 0 ? 0 : (uint64_t{1} << low) - 1;
  }
  for (int r = 0; r < count; ++r) runs[r].at -= kBits - taken;
  // (A run not taken has no bits: every run is asked, without a loop.)
  auto bucket = [&runs](const WordItem& item) {
    auto bits = [&item](const Run& r) { return static_cast<std::size_t>((item.hi >> r.shift) & r.mask) << r.at; };
    static_assert(kRuns == 4);
    return bits(runs[0]) | bits(runs[1]) | bits(runs[2]) | bits(runs[3]);
  };
  // ends[b] is where bucket b ends, next[b] where its next item goes: the
  // items are moved into their buckets in place (each taken out of the way
  // goes on to its own bucket), so no second array of items is touched.
  std::vector<uint32_t> ends(kBuckets, 0);
  for (const WordItem& item : items) ++ends[bucket(item)];
  std::vector<uint32_t> next(kBuckets);
  uint32_t sum = 0;
  for (std::size_t b = 0; b < kBuckets; ++b) {
    next[b] = sum;
    sum += ends[b];
    ends[b] = sum;
  }
  for (std::size_t b = 0; b < kBuckets; ++b) {
    while (next[b] < ends[b]) {
      WordItem item = items[next[b]];
      std::size_t to = bucket(item);
      while (to != b) {
        std::swap(item, items[next[to]++]);
        to = bucket(item);
      }
      items[next[b]++] = item;
    }
  }
  uint32_t begin = 0;
  for (std::size_t b = 0; b < kBuckets; ++b) {
    uint32_t end = ends[b];
    if (end - begin > 1) std::sort(items.begin() + begin, items.begin() + end, before);
    begin = end;
  }
}
