// A sequence of index entries that is read, written, grown and shrunk at any
// place in O(log n): a treap ordered by place, each node counting the nodes
// below it.  The tables keep a sorted index in one while it is open, so that
// an entry goes to its place without moving the ones after it.
#pragma once

#include <cstdint>
#include <vector>

template <class E>
class EntryTree {
 public:
  long size() const { return root_ < 0 ? 0 : nodes_[static_cast<std::size_t>(root_)].size; }

  // The entry at place k (0 <= k < size()).
  const E& at(long k) const { return nodes_[static_cast<std::size_t>(node_at(k))].entry; }
  void set(long k, const E& e) {
    ++version_;
    nodes_[static_cast<std::size_t>(node_at(k))].entry = e;
  }
  // Changes with every change of the entries (set, insert, erase, clear), so
  // that an answer computed from them can be kept until the next change.
  uint64_t version() const { return version_; }

  // Puts `e` at place k (0 <= k <= size()); the entries from k on move up one.
  void insert(long k, const E& e) {
    ++version_;
    int32_t fresh = make(e);
    int32_t a = -1;
    int32_t b = -1;
    split(root_, k, &a, &b);
    root_ = merge(merge(a, fresh), b);
  }

  // Removes the entry at place k (0 <= k < size()).
  void erase(long k) {
    ++version_;
    int32_t a = -1;
    int32_t b = -1;
    int32_t c = -1;
    split(root_, k, &a, &b);
    split(b, 1, &b, &c);
    free_.push_back(b);
    root_ = merge(a, c);
  }

  // The number of leading entries for which `before` holds, for a `before`
  // that holds for some first entries and for none after them.
  template <class Before>
  long count_before(Before before) const {
    long n = 0;
    for (int32_t t = root_; t >= 0;) {
      const Node& node = nodes_[static_cast<std::size_t>(t)];
      if (before(node.entry)) {
        n += size_of(node.left) + 1;
        t = node.right;
      } else {
        t = node.left;
      }
    }
    return n;
  }

  // Every entry in order.
  void to_vector(std::vector<E>* out) const {
    out->clear();
    out->reserve(static_cast<std::size_t>(size()));
    append_to(root_, out);
  }

  void clear() {
    ++version_;
    nodes_.clear();
    free_.clear();
    root_ = -1;
  }

 private:
  struct Node {
    E entry;
    int32_t left = -1;
    int32_t right = -1;
    int32_t size = 1;
    uint32_t priority = 0;
  };

  long size_of(int32_t t) const { return t < 0 ? 0 : nodes_[static_cast<std::size_t>(t)].size; }
  Node& node(int32_t t) { return nodes_[static_cast<std::size_t>(t)]; }

  int32_t node_at(long k) const {
    int32_t t = root_;
    for (;;) {
      const Node& n = nodes_[static_cast<std::size_t>(t)];
      long left = size_of(n.left);
      if (k < left) {
        t = n.left;
      } else if (k == left) {
        return t;
      } else {
        k -= left + 1;
        t = n.right;
      }
    }
  }

  // Priorities from a fixed xorshift sequence: the shape of the tree never
  // depends on anything outside it (and never draws from random()).
  uint32_t next_priority() {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    return seed_;
  }

  int32_t make(const E& e) {
    Node n;
    n.entry = e;
    n.priority = next_priority();
    if (!free_.empty()) {
      int32_t t = free_.back();
      free_.pop_back();
      node(t) = n;
      return t;
    }
    nodes_.push_back(n);
    return static_cast<int32_t>(nodes_.size() - 1);
  }

  void update(int32_t t) {
    Node& n = node(t);
    n.size = static_cast<int32_t>(1 + size_of(n.left) + size_of(n.right));
  }

  // The first k nodes of t into *a, the others into *b.
  void split(int32_t t, long k, int32_t* a, int32_t* b) {
    if (t < 0) {
      *a = *b = -1;
      return;
    }
    long left = size_of(node(t).left);
    if (k <= left) {
      int32_t l = -1;
      split(node(t).left, k, a, &l);
      node(t).left = l;
      update(t);
      *b = t;
    } else {
      int32_t r = -1;
      split(node(t).right, k - left - 1, &r, b);
      node(t).right = r;
      update(t);
      *a = t;
    }
  }

  int32_t merge(int32_t a, int32_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    if (node(a).priority > node(b).priority) {
      int32_t r = merge(node(a).right, b);
      node(a).right = r;
      update(a);
      return a;
    }
    int32_t l = merge(a, node(b).left);
    node(b).left = l;
    update(b);
    return b;
  }

  void append_to(int32_t t, std::vector<E>* out) const {
    while (t >= 0) {
      const Node& n = nodes_[static_cast<std::size_t>(t)];
      append_to(n.left, out);
      out->push_back(n.entry);
      t = n.right;
    }
  }

  std::vector<Node> nodes_;
  std::vector<int32_t> free_;
  int32_t root_ = -1;
  uint64_t version_ = 0;
  uint32_t seed_ = 2463534242u;
};
