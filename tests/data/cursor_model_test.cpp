// Random sequences of table operations checked step by step against a plain
// model of the two files: the records in data order, the entries in index
// order and the two cursor positions, moved the way each operation moves
// them.  Result codes, the record an operation leaves in the object, and in
// the end the order of the index entries must agree.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "data/tables.h"
#include "support/testfs.h"
#include "util/coding.h"

namespace {

// Both files start their content 8 bytes in, so no record or entry lies at 0, which leaves 0 free
// to mean not found or nothing loaded.
constexpr long kMagic = 8;

// Positions are byte offsets as in the real files, turned into vector slots by taking off 8 and
// dividing by the unit size. Each cursor stands just after the item last read or written, so a
// step back takes off two units.
class Model {
 public:
  // Serves as the caller's object and as the stored image; in data_ only flags and key are filled.
  struct Rec {
    uint8_t flags = 0;
    int key = 0;
    uint8_t stored = 0;
    int32_t offset = 0;
    // The key the file holds for this record. It differs from key after a refused rename, and
    // later writes must still search by it.
    int saved = 0;
  };

  Model(long record_size, long entry_size) : rsize_(record_size), esize_(entry_size) {}

  // Inserts when stored is 0, otherwise updates the record found under saved. The results are
  // ResultCode numbers: 8 for a duplicate key, 7 for a missing index entry.
  int write(Rec* r) {
    Entry e;
    if (r->stored == 0) {
      long before = ipos_;
      if (search(r->key, &e) != 0) {  // refused: the walks stay where they were
        ipos_ = before;
        return 8;
      }
      dpos_ = data_end();
      ipos_ = index_end();
      // The offset must be taken before write_record, which appends the record and so moves
      // data_end().
      Entry fresh{static_cast<int32_t>(data_end()), r->key};
      write_record(r);
      write_entry(fresh);
      sort_pass();
      return 0;
    }
    long before = ipos_;
    long place = search(r->saved, &e);
    if (place == 0) return 7;
    if (e.key != r->key) {
      // A separate entry, because even a search that misses overwrites the one it is given, and e
      // is still needed below.
      Entry other;
      if (search(r->key, &other) != 0) {  // the tables refuse a key held by another record
        ipos_ = before;
        return 8;
      }
    }
    dpos_ = e.offset;
    write_record(r);
    // Compared with e.key, not r->saved: write_record has just set saved to the new key.
    if (e.key == r->key) return 0;
    e.key = r->key;
    ipos_ = place;
    write_entry(e);
    sort_pass();
    return 0;
  }

  // step: 0 first, 1 next, 2 prev, 3 last.
  int walk(Rec* r, int order, int step) {
    if (order == FILE_ORDER) {
      if (!move(&dpos_, data_end(), rsize_, step)) return 2;
      return read_record(r);
    }
    if (!move(&ipos_, index_end(), esize_, step)) return 2;
    Entry e;
    if (read_entry(&e) != 0) return 2;
    // A walk in key order moves the data cursor too, so a following step in file order goes on
    // from the record read here.
    dpos_ = e.offset;
    return read_record(r);
  }

  // A hit leaves the index cursor after the entry found, so the next step in key order gives its
  // successor; a miss leaves the object unchanged.
  int find(Rec* r, int key) {
    Entry e;
    if (search(key, &e) == 0) return 2;
    dpos_ = e.offset;
    return read_record(r);
  }

  // The record keeps the key it was read with, whatever the object holds now.
  int remove(Rec* r) {
    if (r->offset == 0) return 2;
    // The flag is toggled, so a second remove brings the record back. The index entry stays, and
    // its key still blocks an insert.
    r->flags ^= 1;
    dpos_ = r->offset;
    Rec image = *r;
    // If a record read as 5 was refused the key 9, the object still says 9, but 5 must go back to
    // the file to match its index entry.
    image.key = r->saved;
    write_record(&image);
    r->stored = 1;
    return 0;
  }

  std::vector<int> index_keys() const {
    std::vector<int> keys;
    for (const Entry& e : index_) keys.push_back(e.key);
    return keys;
  }

 private:
  struct Entry {
    int32_t offset = 0;
    int key = 0;
  };

  long data_end() const { return kMagic + rsize_ * static_cast<long>(data_.size()); }
  long index_end() const { return kMagic + esize_ * static_cast<long>(index_.size()); }

  // Going back after reading the first record gives 8 - unit, which is refused with the cursor
  // unmoved. Next is accepted even at the end, where the read that follows returns 2.
  static bool move(long* pos, long end, long unit, int step) {
    long at = step == 0 ? kMagic : step == 1 ? *pos : step == 2 ? *pos - 2 * unit : end - unit;
    if (at < kMagic) return false;
    *pos = at;
    return true;
  }

  int read_entry(Entry* e) {
    if (ipos_ >= index_end()) return 2;
    *e = index_[(ipos_ - kMagic) / esize_];
    ipos_ += esize_;
    return 0;
  }
  void write_entry(const Entry& e) {
    auto k = static_cast<std::size_t>((ipos_ - kMagic) / esize_);
    if (k == index_.size()) index_.push_back(e);
    index_[k] = e;
    ipos_ += esize_;
  }
  int read_record(Rec* r) {
    if (dpos_ >= data_end()) return 2;
    const Rec& s = data_[(dpos_ - kMagic) / rsize_];
    r->flags = s.flags;
    r->key = s.key;
    note(r, dpos_);
    dpos_ += rsize_;
    return 0;
  }
  void write_record(Rec* r) {
    auto k = static_cast<std::size_t>((dpos_ - kMagic) / rsize_);
    if (k == data_.size()) data_.push_back(Rec{});
    data_[k].flags = r->flags;
    data_[k].key = r->key;
    note(r, dpos_);
    dpos_ += rsize_;
  }
  static void note(Rec* r, long at) {
    r->stored = 1;
    r->offset = static_cast<int32_t>(at);
    r->saved = r->key;
  }

  // Binary search with its last probe at lo once lo has passed hi.
  long search(int key, Entry* e) {
    long start = ipos_;
    ipos_ = index_end();
    if (index_.empty()) return 0;
    long lo = 0;
    long hi = static_cast<long>(index_.size()) - 1;
    long mid = hi / 2;
    for (;;) {
      ipos_ = kMagic + mid * esize_;
      read_entry(e);
      if (e->key == key) return kMagic + mid * esize_;
      // Tested after the probe, so one more entry is read once the range is empty. With keys 10
      // and 20, searching for 30 probes slots 0, 1 and then 2; that last read fails at the end and
      // e keeps 20.
      if (lo > hi) {
        ipos_ = start;
        return 0;
      }
      if (e->key < key) {
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
      mid = lo + (hi - lo) / 2;
    }
  }

  // One forward and one backward sweep of a bubble sort, then back after
  // the entry that was current before.
  void sort_pass() {
    long start = ipos_;
    Entry a;
    Entry b;
    int current = 0;
    if (start > kMagic) {
      ipos_ = start - esize_;
      read_entry(&a);
      // The entry is remembered by key, since the sweeps may move it to another slot.
      current = a.key;
    }
    if (index_.size() < 2) {
      ipos_ = start;
      return;
    }
    ipos_ = kMagic;
    read_entry(&a);
    while (read_entry(&b) == 0) {
      if (a.key > b.key) {
        ipos_ -= 2 * esize_;
        write_entry(b);
        write_entry(a);
      }
      // Steps back one entry so that the second of this pair, after any swap, becomes the first of
      // the next.
      ipos_ -= esize_;
      read_entry(&a);
    }
    ipos_ = index_end() - esize_;
    while (ipos_ > kMagic) {
      ipos_ -= esize_;
      read_entry(&a);
      read_entry(&b);
      if (a.key > b.key) {
        ipos_ -= 2 * esize_;
        write_entry(b);
        write_entry(a);
      }
      ipos_ -= 2 * esize_;
    }
    if (start > kMagic) {
      Entry found;
      search(current, &found);
    } else {
      ipos_ = start;
    }
  }

  long rsize_;
  long esize_;
  std::vector<Rec> data_;
  std::vector<Entry> index_;
  long dpos_ = kMagic;
  long ipos_ = kMagic;
};

template <class Api>
class CursorModelTest : public TableTest<Api> {};
TYPED_TEST_SUITE(CursorModelTest, TableApis);

TYPED_TEST(CursorModelTest, EveryOperationAgreesWithTheModel) {
  using Api = TypeParam;
  Api::close();  // each sequence gets a pair of its own
  for (unsigned seed = 1; seed <= 40; ++seed) {
    TempDir dir;
    ASSERT_EQ(Api::create(dir.prefix().c_str()), 0);
    ASSERT_EQ(Api::open(dir.prefix().c_str()), 0);
    Model model(Api::kRecordSize, Api::kEntrySize);
    Model::Rec mine;
    typename Api::Rec* rec = this->rec_;
    Api::clear(rec);
    std::mt19937 draw(seed);
    for (int step = 0; step < 300; ++step) {
      // Just 30 keys over 300 steps, so that duplicates, hits and renames come up often.
      int key = static_cast<int>(draw() % 30);
      int want = 0;
      int got = 0;
      switch (draw() % 10) {
        case 0:
          mine = Model::Rec{};
          Api::clear(rec);
          break;
        case 1:
        case 2:
          if (mine.stored != 0 && draw() % 2 == 0) key = mine.key;  // an update in place
          mine.key = key;
          Api::set_key(rec, key);
          want = model.write(&mine);
          got = Api::write(rec);
          break;
        case 3:
        case 4:
        case 5:
        case 6: {
          int order = static_cast<int>(draw() % 2);
          int move = static_cast<int>(draw() % 4);
          want = model.walk(&mine, order, move);
          got = move == 0   ? Api::first(rec, order)
                : move == 1 ? Api::next(rec, order)
                : move == 2 ? Api::prev(rec, order)
                            : Api::last(rec, order);
          break;
        }
        case 7:
        case 8:
          want = model.find(&mine, key);
          got = Api::find(rec, key);
          break;
        default:
          want = model.remove(&mine);
          got = Api::del(rec);
          break;
      }
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      ASSERT_EQ(got, want);
      // Checked after failures too: a refused or empty operation must leave the object as the
      // model leaves it.
      ASSERT_EQ(Api::key(rec), mine.key);
      ASSERT_EQ(rec->file_offset, mine.offset);
      ASSERT_EQ(rec->stored, mine.stored);
      ASSERT_EQ(Api::deleted(rec), mine.offset == 0 ? 2 : mine.flags & 1);
    }
    Api::close();
    std::string index = read_file(dir.file(std::string(Api::kName) + ".index"));
    std::vector<int> keys;
    // An entry is a 4-byte offset followed by its key, a 32-bit number in 8-byte entries and a
    // name otherwise.
    for (std::size_t at = kMagic; at + Api::kEntrySize <= index.size(); at += Api::kEntrySize) {
      const auto* p = reinterpret_cast<const uint8_t*>(index.data() + at + 4);
      keys.push_back(Api::kEntrySize == 8 ? decode_i32(p) : name_key(index.data() + at + 4));
    }
    EXPECT_EQ(keys, model.index_keys()) << "seed " << seed;
  }
}

}  // namespace
