// The blocked sequence behind a sorted index against a plain std::vector:
// thousands of random inserts, erases, sets and reads at any place (block
// edges and the two ends weighted up), searches of the sorted run, walks in
// order (with looks a few entries ahead) and builds from a sorted run, with
// blocks of 4 entries (every few steps a block splits or merges) and of the
// size the tables use.  The sequence grows from empty to thousands of
// entries and shrinks to empty again more than once.  After every step size
// and contents must match.
#include "data/entry_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

template <class Seq>
void expect_same(const Seq& seq, const std::vector<int>& model, long step) {
  ASSERT_EQ(seq.size(), static_cast<long>(model.size())) << "step " << step;
  std::vector<int> got;
  seq.to_vector(&got);
  ASSERT_EQ(got, model) << "step " << step;
  if (!model.empty()) {
    ASSERT_EQ(seq.back(), model.back()) << "step " << step;
  }
}

template <std::size_t kBlock>
void run_model(unsigned seed, long steps) {
  EntryBlocks<int, kBlock> seq;
  std::vector<int> model;
  std::mt19937 draw(seed);
  auto pick = [&](long n) { return static_cast<long>(draw() % static_cast<unsigned long>(n)); };
  // A place: anywhere, at either end, or next to a block edge of a full block.
  auto place = [&](long n) -> long {
    switch (pick(4)) {
      case 0: return 0;
      case 1: return n;
      case 2: {
        long k = pick(n / static_cast<long>(kBlock) + 1) * static_cast<long>(kBlock / 2) + pick(3) - 1;
        return std::clamp(k, 0L, n);
      }
      default: return pick(n + 1);
    }
  };
  // Phases: growing (mostly inserts) and shrinking (mostly erases), so that
  // the sequence passes through empty and through many blocks.
  bool growing = true;
  uint64_t version = seq.version();
  for (long step = 0; step < steps; ++step) {
    auto n = static_cast<long>(model.size());
    if (n == 0) growing = true;
    if (n > 3000) growing = false;
    if (pick(400) == 0) growing = !growing;
    int op = static_cast<int>(pick(100));
    if (n == 0 || op < (growing ? 55 : 25)) {
      long k = place(n);
      int v = static_cast<int>(draw());
      if (pick(3) == 0) {
        // At the end without a place (an index read at open).
        seq.push_back(v);
        k = n;
      } else {
        seq.insert(k, v);
      }
      model.insert(model.begin() + k, v);
    } else if (op < 75) {
      long k = std::min(place(n), n - 1);
      seq.erase(k);
      model.erase(model.begin() + k);
    } else if (op < 85) {
      long k = std::min(place(n), n - 1);
      int v = static_cast<int>(draw());
      seq.set(k, v);
      model[static_cast<std::size_t>(k)] = v;
    } else if (op < 95) {
      // Reads without a change: in order from a place (the walk's pattern) and anywhere.
      long k = pick(n);
      for (long j = k; j < std::min(n, k + 40); ++j) {
        ASSERT_EQ(seq.at(j), model[static_cast<std::size_t>(j)]) << "step " << step;
      }
      long r = pick(n);
      ASSERT_EQ(seq.at(r), model[static_cast<std::size_t>(r)]) << "step " << step;
      std::vector<int> tail;
      seq.for_each_from(k, [&tail](int e) { tail.push_back(e); });
      ASSERT_EQ(tail, std::vector<int>(model.begin() + k, model.end())) << "step " << step;
      ASSERT_EQ(seq.version(), version) << "a read changed the version";
      continue;
    } else if (op < 98) {
      // A sorted run, rebuilt in one pass; then searched at every kind of bound.
      std::sort(model.begin(), model.end());
      seq.assign(model.data(), static_cast<long>(model.size()));
    } else {
      // The same run, sorted in place by sets, then searched.
      std::sort(model.begin(), model.end());
      for (long k = 0; k < n; ++k) seq.set(k, model[static_cast<std::size_t>(k)]);
    }
    ASSERT_NE(seq.version(), version) << "step " << step << ": a change kept the version";
    version = seq.version();
    expect_same(seq, model, step);
    if (std::is_sorted(model.begin(), model.end())) {
      std::vector<int> probes = {model.empty() ? 0 : model.front(), model.empty() ? 0 : model.back(),
                                 static_cast<int>(draw()), INT32_MIN, INT32_MAX};
      if (!model.empty()) probes.push_back(model[draw() % model.size()]);
      for (int v : probes) {
        long want = std::lower_bound(model.begin(), model.end(), v) - model.begin();
        ASSERT_EQ(seq.count_before([v](int e) { return e < v; }), want) << "step " << step;
      }
    }
  }
  // Shrink to empty from wherever the sequence stands, then grow again.
  while (!model.empty()) {
    long k = pick(static_cast<long>(model.size()));
    seq.erase(k);
    model.erase(model.begin() + k);
  }
  expect_same(seq, model, steps);
  EXPECT_EQ(seq.count_before([](int) { return true; }), 0);
  for (int v = 0; v < 600; ++v) seq.insert(seq.size(), v);
  for (int v = 0; v < 600; ++v) model.push_back(v);
  expect_same(seq, model, steps + 1);
  // Grown from empty at its end only, then changed anywhere.
  seq.clear();
  for (int v = 0; v < 600; ++v) seq.push_back(v);
  expect_same(seq, model, steps + 2);
  seq.insert(kBlock, -1);
  model.insert(model.begin() + kBlock, -1);
  seq.erase(0);
  model.erase(model.begin());
  expect_same(seq, model, steps + 3);
  seq.clear();
  EXPECT_EQ(seq.size(), 0);
}

TEST(EntryBlocksTest, SmallBlocksMatchAVector) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    run_model<4>(seed, 20000);
  }
}

TEST(EntryBlocksTest, TableSizedBlocksMatchAVector) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    run_model<256>(seed, 30000);
  }
}

// Building from a sorted run of every length around the block fill, then
// growing at both ends and in the middle.
TEST(EntryBlocksTest, AssignThenGrowAtEveryEdge) {
  for (long n : {0L, 1L, 2L, 3L, 5L, 6L, 7L, 12L, 13L, 100L}) {
    std::vector<int> model(static_cast<std::size_t>(n));
    for (long k = 0; k < n; ++k) model[static_cast<std::size_t>(k)] = static_cast<int>(2 * k);
    EntryBlocks<int, 8> seq;
    seq.insert(0, -1);  // replaced by the build
    seq.assign(model.data(), n);
    expect_same(seq, model, n);
    for (long k = 0; k <= n; ++k) {
      long count = seq.count_before([k](int e) { return e < 2 * k; });
      ASSERT_EQ(count, k) << n;
    }
    for (int i = 0; i < 20; ++i) {
      long k = (i % 3 == 0) ? 0 : (i % 3 == 1 ? seq.size() : seq.size() / 2);
      seq.insert(k, 1000 + i);
      model.insert(model.begin() + k, 1000 + i);
      expect_same(seq, model, i);
    }
  }
}

}  // namespace
