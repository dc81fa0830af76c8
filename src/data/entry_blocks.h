// A sequence of index entries that is read, written, grown and shrunk at any
// place: the entries in order in blocks of at most kMaxBlock, each block one
// contiguous array, with the first entry of every block and the number of
// entries before it in two arrays of their own.  Finding a place is a binary
// search of those arrays (the block of the latest access is tried first, so
// a walk in order finds each place at once); an insert or erase moves the
// entries of one block and counts the ones after it.  The tables keep a
// sorted index in one while it is open, so that an entry goes to its place
// without moving the whole index after it.
//
// No block is ever empty, and two neighbouring blocks together always hold
// more than kMaxBlock / 2 entries, so n entries take at most 4n / kMaxBlock + 1
// blocks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

template <class E, std::size_t kMaxBlock = 128>
class EntryBlocks {
  static_assert(kMaxBlock >= 4);

 public:
  long size() const { return size_; }

  // The entry at place k (0 <= k < size()).
  const E& at(long k) const {
    auto [b, i] = locate(k);
    return blocks_[b][i];
  }
  // The last entry (size() > 0).
  const E& back() const { return blocks_.back().back(); }
  void set(long k, const E& e) {
    ++version_;
    auto [b, i] = locate(k);
    blocks_[b][i] = e;
    if (i == 0) firsts_[b] = e;
  }
  // Changes with every change of the entries (set, insert, erase, assign,
  // clear), so that an answer computed from them can be kept until the next change.
  uint64_t version() const { return version_; }

  // Puts `e` at place k (0 <= k <= size()); the entries from k on move up one.
  // Every block keeps room for kMaxBlock entries, so an entry put at the end
  // moves no other in memory.
  void insert(long k, const E& e) {
    ++version_;
    if (blocks_.empty()) {
      add_block(0, 0);
      blocks_[0].push_back(e);
      firsts_[0] = e;
      size_ = 1;
      return;
    }
    std::size_t b;
    std::size_t i;
    if (k == size_) {
      b = blocks_.size() - 1;
      i = blocks_[b].size();
    } else {
      std::tie(b, i) = locate(k);
    }
    if (blocks_[b].size() == kMaxBlock) {
      if (i == kMaxBlock && b + 1 == blocks_.size()) {
        // At the end of the sequence (a table growing at its end): a new block.
        add_block(b + 1, starts_[b] + static_cast<long>(kMaxBlock));
        ++b;
        i = 0;
      } else {
        split(b);
        if (i > blocks_[b].size()) {
          i -= blocks_[b].size();
          ++b;
        }
      }
    }
    std::vector<E>& block = blocks_[b];
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(i), e);
    if (i == 0) firsts_[b] = e;
    for (std::size_t c = b + 1; c < starts_.size(); ++c) ++starts_[c];
    ++size_;
  }

  // insert(size(), e) without a place to locate: the blocks stand as that
  // insert leaves them.
  void push_back(const E& e) {
    ++version_;
    if (blocks_.empty() || blocks_.back().size() == kMaxBlock) {
      add_block(blocks_.size(), size_);
      blocks_.back().push_back(e);
      firsts_.back() = e;
    } else {
      blocks_.back().push_back(e);
    }
    ++size_;
  }

  // Removes the entry at place k (0 <= k < size()).
  void erase(long k) {
    ++version_;
    auto [b, i] = locate(k);
    std::vector<E>& block = blocks_[b];
    block.erase(block.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t c = b + 1; c < starts_.size(); ++c) --starts_[c];
    --size_;
    if (block.empty()) {
      remove_block(b);
      if (b > 0) merge_if_small(b - 1);
      return;
    }
    if (i == 0) firsts_[b] = block.front();
    if (b > 0 && merge_if_small(b - 1)) --b;
    merge_if_small(b);
  }

  // The number of leading entries for which `before` holds, for a `before`
  // that holds for some first entries and for none after them.
  template <class Before>
  long count_before(Before before) const {
    std::size_t p = leading(firsts_.data(), firsts_.size(), before);
    if (p == 0) return 0;
    const std::vector<E>& block = blocks_[p - 1];
    return starts_[p - 1] + static_cast<long>(leading(block.data(), block.size(), before));
  }

  // Every entry from place k on, in order, handed to `f`.
  template <class F>
  void for_each_from(long k, F f) const {
    if (k >= size_) return;
    auto [b, i] = locate(k);
    for (; b < blocks_.size(); ++b, i = 0) {
      for (; i < blocks_[b].size(); ++i) f(blocks_[b][i]);
    }
  }

  // Every entry in order.
  void to_vector(std::vector<E>* out) const {
    out->clear();
    out->reserve(static_cast<std::size_t>(size_));
    for (const std::vector<E>& block : blocks_) out->insert(out->end(), block.begin(), block.end());
  }

  // Makes the sequence the `n` entries at `first`, in one pass.
  void assign(const E* first, long n) {
    clear();
    // Blocks three quarters full, so that inserts after the build split late.
    constexpr std::size_t kFill = kMaxBlock * 3 / 4;
    for (long k = 0; k < n; k += static_cast<long>(kFill)) {
      std::size_t b = blocks_.size();
      add_block(b, k);
      long end = std::min(n, k + static_cast<long>(kFill));
      blocks_[b].assign(first + k, first + end);
      firsts_[b] = first[k];
    }
    size_ = n;
  }

  void clear() {
    ++version_;
    blocks_.clear();
    starts_.clear();
    firsts_.clear();
    size_ = 0;
    hint_ = 0;
  }

 private:
  // The number of leading entries of the n at `first` for which `before`
  // holds: a binary search whose steps move by a multiple of the answer
  // rather than branch on it, since the answers of a search are not to be
  // guessed.
  template <class Before>
  static std::size_t leading(const E* first, std::size_t n, Before before) {
    if (n == 0) return 0;
    const E* base = first;
    while (n > 1) {
      std::size_t half = n / 2;
      base += half * static_cast<std::size_t>(before(base[half]));
      n -= half;
    }
    return static_cast<std::size_t>(base - first) + static_cast<std::size_t>(before(*base));
  }

  // The block of place k and the place in it.
  std::pair<std::size_t, std::size_t> locate(long k) const {
    std::size_t b = hint_;
    if (!holds(b, k)) {
      if (holds(b + 1, k)) {
        ++b;
      } else {
        b = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), k) -
                                     starts_.begin()) -
            1;
      }
      hint_ = b;
    }
    return {b, static_cast<std::size_t>(k - starts_[b])};
  }
  bool holds(std::size_t b, long k) const {
    return b < blocks_.size() && k >= starts_[b] &&
           k < starts_[b] + static_cast<long>(blocks_[b].size());
  }

  // An empty block at position b with `start` entries before it (its first
  // entry is set by the caller once it holds one).
  void add_block(std::size_t b, long start) {
    auto at = static_cast<std::ptrdiff_t>(b);
    blocks_.emplace(blocks_.begin() + at);
    blocks_[b].reserve(kMaxBlock);
    starts_.insert(starts_.begin() + at, static_cast<int32_t>(start));
    firsts_.insert(firsts_.begin() + at, E{});
  }
  void remove_block(std::size_t b) {
    auto at = static_cast<std::ptrdiff_t>(b);
    blocks_.erase(blocks_.begin() + at);
    starts_.erase(starts_.begin() + at);
    firsts_.erase(firsts_.begin() + at);
    hint_ = 0;
  }

  // Moves the second half of the full block b into a new block after it.
  void split(std::size_t b) {
    constexpr std::size_t kHalf = kMaxBlock / 2;
    add_block(b + 1, starts_[b] + static_cast<long>(kHalf));
    std::vector<E>& left = blocks_[b];
    blocks_[b + 1].assign(left.begin() + kHalf, left.end());
    left.resize(kHalf);
    firsts_[b + 1] = blocks_[b + 1].front();
  }

  // Joins block b and the one after it when they hold no more than
  // kMaxBlock / 2 entries together; true if it did.
  bool merge_if_small(std::size_t b) {
    if (b + 1 >= blocks_.size() || blocks_[b].size() + blocks_[b + 1].size() > kMaxBlock / 2) {
      return false;
    }
    blocks_[b].insert(blocks_[b].end(), blocks_[b + 1].begin(), blocks_[b + 1].end());
    remove_block(b + 1);
    return true;
  }

  std::vector<std::vector<E>> blocks_;
  // Entries before each block, as 32-bit numbers (an index holds fewer than
  // 2^31 entries) since every insert and erase counts them for the blocks after it.
  std::vector<int32_t> starts_;
  std::vector<E> firsts_;     // the first entry of each block
  long size_ = 0;
  mutable std::size_t hint_ = 0;  // the block of the latest access
  uint64_t version_ = 0;
};
