// The entries of a sorted index by key: an open-addressing hash table of
// copies of the entries, so that finding a record by its key costs a probe or
// two instead of a binary search over the whole index.  It answers only
// "which entry has this key"; places stay with the index itself.  Keys are
// equal when key_compare says so, and key_hash agrees with that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <class E>
class KeyTable {
 public:
  void clear() {
    std::vector<Slot>().swap(slots_);
    used_ = 0;
    full_ = 0;
  }

  // Room for n entries without growing.
  void reserve(std::size_t n) {
    std::size_t want = 16;
    while (want < 2 * n) want *= 2;
    if (want > slots_.size()) rehash(want);
  }

  // Adds `e`, whose key the table does not hold yet.
  void add(const E& e) {
    if (2 * (used_ + 1) > slots_.size()) {
      // Full of removed slots: the same size cleans them out; else twice the size.
      rehash(slots_.empty() ? 16 : (4 * (full_ + 1) <= slots_.size() ? slots_.size() : 2 * slots_.size()));
    }
    for (std::size_t i = home(e.key);; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.state != kFull) {
        if (s.state == kEmpty) ++used_;
        s.state = kFull;
        s.entry = e;
        ++full_;
        return;
      }
    }
  }

  // Removes the entry with `key`, if there is one.
  template <class Key>
  void remove(const Key& key) {
    Slot* s = slot_of(key);
    if (s == nullptr) return;
    s->state = kGone;
    --full_;
  }

  // The entry with `key`, or null.
  template <class Key>
  const E* find(const Key& key) const {
    const Slot* s = const_cast<KeyTable*>(this)->slot_of(key);
    return s == nullptr ? nullptr : &s->entry;
  }

 private:
  enum State : uint8_t { kEmpty, kFull, kGone };
  struct Slot {
    E entry{};
    State state = kEmpty;
  };

  std::size_t mask() const { return slots_.size() - 1; }
  template <class Key>
  std::size_t home(const Key& key) const {
    return static_cast<std::size_t>(key_hash(key)) & mask();
  }

  template <class Key>
  Slot* slot_of(const Key& key) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & mask()) {
      Slot& s = slots_[i];
      if (s.state == kEmpty) return nullptr;
      if (s.state == kFull && key_compare(s.entry.key, key) == 0) return &s;
    }
  }

  // A table of `size` slots (a power of two) with the entries held now; the
  // removed ones leave no trace.
  void rehash(std::size_t size) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(size, Slot{});
    used_ = 0;
    full_ = 0;
    for (const Slot& s : old) {
      if (s.state == kFull) add(s.entry);
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;  // slots not empty (full or removed): probes end only at an empty one
  std::size_t full_ = 0;
};
