// A sort of items by two 64-bit words and then by their numbers, for the
// entries that wait for their places in an index: a radix sort of the high
// word (stable, 11 bits a pass, passes whose digit is the same in every item
// skipped), then a comparison sort of each run of items that share it, by
// the low word (asked for by the item's number: items stay small) and the
// number.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct WordItem {
  uint64_t hi;
  uint32_t number;
};

// Sorts `items`, which come in ascending order of their numbers, by (hi,
// lo_of(number), number) ascending.
template <class LowWord>
void word_sort(std::vector<WordItem>& items, LowWord lo_of) {
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  constexpr int kPasses = (64 + kBits - 1) / kBits;
  constexpr std::size_t kFewItems = 512;
  const std::size_t n = items.size();
  auto by_low_word = [&lo_of](const WordItem& a, const WordItem& b) {
    uint64_t x = lo_of(a.number);
    uint64_t y = lo_of(b.number);
    return x != y ? x < y : a.number < b.number;
  };
  // A few items are sorted by comparison (the passes' counts cost more).
  if (n < kFewItems) {
    std::sort(items.begin(), items.end(), [&by_low_word](const WordItem& a, const WordItem& b) {
      return a.hi != b.hi ? a.hi < b.hi : by_low_word(a, b);
    });
    return;
  }
  // (The stable passes leave the items of one high word in order of their numbers.)
  std::vector<std::array<uint32_t, kBuckets>> counts(kPasses);
  for (auto& c : counts) c.fill(0);
  for (const WordItem& item : items) {
    for (int p = 0; p < kPasses; ++p) ++counts[p][(item.hi >> (p * kBits)) & (kBuckets - 1)];
  }
  std::vector<WordItem> other(n);
  for (int p = 0; p < kPasses; ++p) {
    std::array<uint32_t, kBuckets>& c = counts[p];
    if (c[(items[0].hi >> (p * kBits)) & (kBuckets - 1)] == n) continue;
    uint32_t start = 0;
    for (uint32_t& bucket : c) {
      uint32_t here = bucket;
      bucket = start;
      start += here;
    }
    for (const WordItem& item : items) other[c[(item.hi >> (p * kBits)) & (kBuckets - 1)]++] = item;
    items.swap(other);
  }
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i + 1;
    while (j < n && items[j].hi == items[i].hi) ++j;
    if (j - i > 1) {
      std::sort(items.begin() + static_cast<std::ptrdiff_t>(i),
                items.begin() + static_cast<std::ptrdiff_t>(j), by_low_word);
    }
    i = j;
  }
}
