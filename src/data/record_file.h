// The indexed record pattern shared by the empire, planet and fleet tables.
//
// A table is a pair of files: a data file holding fixed-size records in the
// order they were added, and an index file holding one (offset, key) entry
// per record, sorted by key.  Records are read and written in the data file
// as they are asked for.  The index is read whole when the pair opens, kept
// in memory and written back when it closes; every operation leaves it
// exactly as the plain algorithms on the index file would (a binary search
// of the file, one pass of a two-way bubble sort after each insert or change
// of key), only faster:
//
// - while the index is sorted (keys strictly ascending, every entry as it
//   would be written), it lives in an EntryBlocks: a search is a binary
//   search of its blocks, and the one pass after an insert or a change of key, which over a
//   sorted index with one entry out of place carries that entry to its place,
//   is done by putting the entry there;
// - any other index (out of order, two entries with one key, a name without
//   its zero byte) is kept as the bytes of the file, and the plain search and
//   pass run on them; once a pass leaves it sorted, the blocks take over;
// - the entries of insert_new (new keys the caller vouches for, as a galaxy
//   being made does) wait beside the blocks, in the order inserted, until
//   anything else uses the index: then one sort and one merge put them where
//   one insert after the other would have (at a close, straight into the
//   index file).
//
// An insert still writes its entry at the end of the index file and a change
// of key writes the entry at its place, as the plain algorithms do first, so
// that a write that fails fails the operation; what the passes would have
// rewritten goes to the file when the pair closes.
//
// The index position (the entry after the last one read or written) and the
// data file's position are the cursors of every walk, so a caller may update
// or delete the record it stands on and then go on with next.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "data/entry_blocks.h"
#include "data/record_keys.h"
#include "data/word_sort.h"

// NameKey::of_field of the 16 bytes at `b`, out of line: the bulk paths
// that ask for it leave the inline key work to the hot ones.
NameKey recordfile_name_key(const uint8_t* b);

template <class T>
class RecordFile {
 public:
  using Record = typename T::Record;
  using Key = typename T::Key;
  static constexpr long kRecordSize = T::kRecordSize;
  static constexpr long kEntrySize = 4 + Key::kSize;
  // A pack hands its records and entries to the file in runs of about this many bytes.
  static constexpr std::size_t kPackRun = 64 * 1024;

  int open(const char* dir);
  int create(const char* dir);
  int close();
  int pack(const char* dir);
  // Puts what the open pair holds into its files (a sync point): afterwards
  // the two files are what closing would leave.  The cursors stay.
  int sync();

  int write(Record* r) { return r->stored != 0 ? update(r) : insert(r, true); }
  // Appends a new record and its entry; `sort` false skips the sort pass
  // when the caller knows the new key is the greatest.
  int insert(Record* r, bool sort);
  // insert(r, true) for a record whose key the caller knows to be new: held
  // by no record of the table and by no record of an earlier insert_new.
  // The record and its entry go to the ends of the files as insert writes
  // them, without a search; the entries wait beside the index and are put in
  // their places at once (one sort and one merge) before anything else reads
  // or writes the index, which then stands exactly as one insert after the
  // other leaves it.  An index that is not sorted takes the plain insert.
  int insert_new(Record* r);
  // Room for `n` more entries of insert_new (a hint; false when there is no
  // memory for them).
  [[nodiscard]] bool expect_new(long n);
  // Says that the records from here on are only added, to the end of the
  // data file, which is synced once complete (File::will_sync).
  void will_sync() { data_.will_sync(); }
  int update(Record* r);

  int first(Record* r, int order) { return walk(r, order, Step::kFirst); }
  int next(Record* r, int order) { return walk(r, order, Step::kNext); }
  int prev(Record* r, int order) { return walk(r, order, Step::kPrev); }
  int last(Record* r, int order) { return walk(r, order, Step::kLast); }
  // A walk in file order begun at the record at `offset` (the offset of a
  // record read before) instead of the first: next goes on from there.
  // `place`, when not -1, is where the record's entry is likely to stand;
  // an update of the record tries it first (a wrong one costs a look).
  int first_from(Record* r, long offset, long place = -1) {
    int rc = walk(r, FILE_ORDER, Step::kFirst, offset);
    if (rc == RC_OK) {
      note_place(r, place);
      // The entry is asked for at the update, which then finds it in the
      // cache, and where it is kept while no entry moves.
      if (kKeepsPlace && sorted_ && place >= 0 && place < ordered_.size()) {
        const Entry* at = &ordered_.at(place);
        __builtin_prefetch(at);
        hinted_[hinted_next_] = Hinted{place, ordered_.version(), at};
        hinted_next_ ^= 1;
      }
    }
    return rc;
  }
  int find(Record* r, const Key& key);
  int remove(Record* r);
  static int deleted(const Record* r) {
    if (r->file_offset == 0) return RC_NONE;
    return r->flags & 1;
  }

  // The number of entries of the index.
  long size() const { return entries(); }

  // The key of the index's last entry, leaving both cursors as they were;
  // false when the index is empty.
  bool last_key(Key* out);

  // True when the open pair is sound: both files whole records and entries,
  // the keys strictly ascending, one entry per record, each pointing at a
  // record that carries its key.  Leaves both cursors as they were.  The
  // verdict "sound" is kept until something changes that could spoil it, so
  // asking again costs nothing; an update that keeps the record's key, a
  // delete over a record of the same key and an insert that leaves the index
  // sorted keep it.
  bool consistent();

  // When the pair is sound, calls visit(record) for every record in key
  // order, leaving both cursors as they were, and returns true; false when
  // it is not (nothing visited) or when a record cannot be read (those
  // before it visited).
  template <class Visit>
  bool each_if_sound(Visit&& visit);
  // each_if_sound with the records in file order: visit(record, place) for
  // every record, `place` the number of its entry in key order, so that the
  // record each_if_sound visits k-th comes with place k.  The data file is
  // read from start to end; a record that cannot be read ends the visits
  // with false (those before it in the file visited).
  template <class Visit>
  bool each_placed_if_sound(Visit&& visit);

 private:
  struct Entry {
    int32_t offset = 0;
    Key key{};
  };
  enum class Step { kFirst, kNext, kPrev, kLast };

  static long count(File& f, long unit);
  static void encode_entry(uint8_t* b, const Entry& e);
  static Entry decode_entry(const uint8_t* b);
  // The key whose encoding is the kSize bytes at `b`, whatever they hold (a
  // name without its zero byte too, unlike decode): what an entry written
  // from that key held.
  static Key key_of_image(const uint8_t* b) {
    if constexpr (std::is_same_v<Key, NameKey>) {
      return recordfile_name_key(b);
    } else {
      return Key::decode(b);
    }
  }
  static int write_entry(File& f, const Entry& e);
  static int read_record(File& f, Record* r) { return read_record_at(f, f.tell(), r); }
  // read_record where the data position is known to be `at`.
  static int read_record_at(File& f, long at, Record* r);
  static int write_record(File& f, Record* r);
  static int build_index(std::vector<Entry>& all, const char* index_name, const char* temp_name);

  // The index in memory.  Places are entry numbers; cursor_ is the index
  // position as the number of the entry it stands before.
  long entries() const {
    return sorted_ ? ordered_.size() : static_cast<long>(plain_.size()) / kEntrySize;
  }
  // Puts the entries of insert_new in their places.
  void settle() {
    if (!waiting_.empty()) settle_waiting();
  }
  // (Out of line: a walk or a find that settles does so once.)
  [[gnu::noinline]] void settle_waiting();
  template <class EmitOld, class EmitNew>
  bool merge_waiting(EmitOld emit_old, EmitNew emit_new);
  Entry entry(long k) const {
    if (!sorted_) return decode_entry(plain_.data() + k * kEntrySize);
    return ordered_.at(k);
  }
  int32_t entry_offset(long k) const {
    if (!sorted_) return decode_i32(plain_.data() + k * kEntrySize);
    return ordered_.at(k).offset;
  }
  void put_plain(long k, const Entry& e);
  long search(const Key& key, Entry* e);
  // search, asking first the places where the entry is likely to stand: the
  // place of the record at `offset` (0: none known) and those of the latest
  // finds and walk.
  // `hint`: a place the record's read gave (-1: none).
  long search_near(const Key& key, int32_t offset, Entry* e, long hint = -1);
  bool holds_at(long k, const Key& key, int32_t offset, Entry* e) const;
  // holds_at for the place a read gave, at the entry kept for it when no entry moved since.
  bool holds_hinted(long k, const Key& key, int32_t offset, Entry* e) const;
  long place_of_record(int32_t offset, const Key& key, Entry* e);
  void note_appended(long k, const Entry& e, uint64_t before);
  long place_of(const Key& key) const;
  void sort_pass();
  void keep_sorted_if_it_is();
  bool read_sorted(long size);
  void keep_plain();
  void append(const Entry& e);
  // `closing`: the index in memory is not needed afterwards.
  int write_back(bool closing = false);
  void reset();

  // (Its key work inlined whole: every step of every walk comes here.)
  [[gnu::flatten]] int walk(Record* r, int order, Step step, long from = kMagicSize);
  int read_at(int32_t offset, Record* r);
  int update_record(Record* r, const Key& saved, long* place);
  void mend_cursors(const Key& key, long place);
  void forget_walks() { key_walk_ = file_walk_ = -1; }
  // Records that carry the place of their entry as read (see planet).
  static constexpr bool kKeepsPlace = requires(Record& r) { r.index_place; };
  static void note_place(Record* r, long place) {
    if constexpr (kKeepsPlace) {
      r->index_place = place >= 0 && place < INT32_MAX ? static_cast<int32_t>(place + 1) : 0;
    }
  }
  static long place_read(const Record* r) {
    if constexpr (kKeepsPlace) return static_cast<long>(r->index_place) - 1;
    return -1;
  }
  bool is_open() const { return data_.is_open() && index_.is_open(); }
  bool check_sound();

  File data_;
  File index_;
  bool sorted_ = true;  // ordered_ holds the index, else plain_ does
  EntryBlocks<Entry> ordered_;
  // The latest answer of place_of, kept while the index is unchanged: a find
  // followed by the insert of the same key, or the same key found again,
  // searches once.
  mutable Key probe_key_{};
  mutable long probe_place_ = 0;
  mutable uint64_t probe_version_ = UINT64_MAX;
  // The entries at the places the latest two reads at an offset were given,
  // each for the version of ordered_ it was taken at.
  struct Hinted {
    long place = -1;
    uint64_t version = UINT64_MAX;
    const Entry* entry = nullptr;
  };
  Hinted hinted_[2];
  int hinted_next_ = 0;
  // The place of the latest entry a search found, with its key.
  long found_place_ = -1;
  Key found_key_{};
  // The place of the entry pointing at each record, by record number (none
  // where none does), and the entry itself where it stands in ordered_, for
  // the sorted index of version places_version_ (no entry moves while the
  // version stays).  It is made again only once as many asks as a 64th of
  // the entries have waited for it, so that a table changing between asks
  // does not make it at every ask.
  struct Placed {
    const Entry* entry = nullptr;
    long place = -1;
  };
  std::vector<Placed> places_;
  uint64_t places_version_ = UINT64_MAX;
  long places_waiting_ = 0;
  std::vector<uint8_t> plain_;  // the whole entries of the index file
  // The entries of insert_new not yet in ordered_, in the order inserted
  // (they follow ordered_'s in the index file), each as the bytes it was
  // written to the index file with (half the memory of a decoded entry,
  // and what a close writes).  While any wait, nothing but insert_new has
  // run since the first of them, and cursor_ stands after the latest of them
  // (in its place once settled) if cursor_waits_.
  // Its memory comes from the non-throwing new, so that a lack of it shows
  // as a result (or as a plain insert).
  struct Waiting {
    struct Free {
      void operator()(uint8_t* p) const { ::operator delete(p); }
    };
    std::unique_ptr<uint8_t, Free> at;
    std::size_t size = 0;  // entries
    std::size_t room = 0;
    bool empty() const { return size == 0; }
    bool make_room(std::size_t more) {
      if (size + more <= room) return true;
      std::size_t want = std::max({size + more, 2 * room, std::size_t{64}});
      std::unique_ptr<uint8_t, Free> bigger(
          static_cast<uint8_t*>(::operator new(want * kEntrySize, std::nothrow)));
      if (!bigger) return false;
      if (size > 0) std::memcpy(bigger.get(), at.get(), size * kEntrySize);
      at = std::move(bigger);
      room = want;
      return true;
    }
    uint8_t* operator[](std::size_t i) { return at.get() + i * kEntrySize; }
    // The key of entry i, exactly the one written.
    Key key(std::size_t i) { return key_of_image((*this)[i] + 4); }
    void clear() {
      at.reset();
      size = room = 0;
    }
  };
  Waiting waiting_;
  bool cursor_waits_ = false;
  std::vector<uint8_t> tail_;   // the bytes of a torn last entry, if any
  long cursor_ = 0;
  // The index in memory may differ from the file's entries from this place
  // on (what an insert or a change of key has written there is in the file).
  long changed_from_ = kNothingChanged;
  static constexpr long kNothingChanged = INT32_MAX;
  // Where each walk stands: the place of the entry (key order) or record
  // (file order) that its latest step read, with the key of that record;
  // -1 when no walk stands anywhere.  A key walk's place holds only until
  // the index is written.
  long key_walk_ = -1;
  Key key_walk_key_{};
  long file_walk_ = -1;
  Key file_walk_key_{};
  // Counts the changes that may leave the pair unsound (every write of the
  // data file or the index, and every open, close and pack); sound_at_ is
  // the count when the pair was last known sound: found so by the check, or
  // kept so by a write that cannot spoil it (see consistent()).
  uint64_t changes_ = 0;
  uint64_t sound_at_ = UINT64_MAX;
};

// Whole records or entries in a file after its magic; a torn last one does not count.
template <class T>
long RecordFile<T>::count(File& f, long unit) {
  long size = f.size();
  return size < kMagicSize ? 0 : (size - kMagicSize) / unit;
}

template <class T>
void RecordFile<T>::encode_entry(uint8_t* b, const Entry& e) {
  encode_i32(b, e.offset);
  e.key.encode(b + 4);
}

template <class T>
typename RecordFile<T>::Entry RecordFile<T>::decode_entry(const uint8_t* b) {
  return Entry{decode_i32(b), Key::decode(b + 4)};
}

template <class T>
int RecordFile<T>::write_entry(File& f, const Entry& e) {
  uint8_t b[kEntrySize];
  encode_entry(b, e);
  return f.write(b, sizeof b) ? RC_OK : RC_IO;
}

// One record at the data position; 2 (the object and the position unchanged)
// at the end of the file or at a torn last record.
template <class T>
int RecordFile<T>::read_record_at(File& f, long at, Record* r) {
  if (at < kMagicSize || at > INT32_MAX) return RC_NONE;
  // Decoded where the cache holds the bytes, else from a copy.
  const uint8_t* b = f.view(kRecordSize);
  uint8_t copy[kRecordSize];
  if (b == nullptr) {
    std::size_t got = f.read(copy, sizeof copy);
    if (got != sizeof copy) {
      if (got != 0) f.seek(at);
      return RC_NONE;
    }
    b = copy;
  }
  T::decode(b, *r);
  r->stored = 1;
  r->file_offset = static_cast<int32_t>(at);
  T::remember_key(*r);
  note_place(r, -1);
  return RC_OK;
}

template <class T>
int RecordFile<T>::write_record(File& f, Record* r) {
  uint8_t b[kRecordSize];
  long at = f.tell();
  if (at < kMagicSize || at > INT32_MAX) return RC_IO;
  T::encode(*r, b);
  if (!f.write(b, sizeof b)) return RC_IO;
  r->stored = 1;
  r->file_offset = static_cast<int32_t>(at);
  T::remember_key(*r);
  note_place(r, -1);
  return RC_OK;
}

template <class T>
void RecordFile<T>::put_plain(long k, const Entry& e) {
  auto at = static_cast<std::size_t>(k * kEntrySize);
  if (at == plain_.size()) plain_.resize(at + kEntrySize);
  encode_entry(plain_.data() + at, e);
}

// The place of the first entry whose key is not less than `key`, in a sorted index.
template <class T>
long RecordFile<T>::place_of(const Key& key) const {
  if (probe_version_ == ordered_.version() && key_compare(probe_key_, key) == 0) {
    return probe_place_;
  }
  // A key after the last one (a table growing at its end) needs no search.
  long n = ordered_.size();
  long k = n > 0 && key_less(ordered_.back().key, key)
               ? n
               : ordered_.count_before([&key](const Entry& x) { return key_less(x.key, key); });
  probe_key_ = key;
  probe_place_ = k;
  probe_version_ = ordered_.version();
  return k;
}

// Binary search of the index.  Returns the found entry's place with `e`
// filled and the cursor after it, or -1 when the key is absent, with the
// cursor as it was (at the start of an empty index).  When lo has passed hi
// one more probe is made at lo; in a sorted index it never matches, and
// there a search of the blocks finds what the probes would.
template <class T>
long RecordFile<T>::search(const Key& key, Entry* e) {
  long n = entries();
  if (n == 0) {
    cursor_ = 0;
    return -1;
  }
  if (sorted_) {
    long k = place_of(key);
    if (k == n) return -1;
    *e = entry(k);
    if (key_compare(e->key, key) != 0) return -1;
    cursor_ = k + 1;
    return k;
  }
  long lo = 0;
  long hi = n - 1;
  long mid = hi / 2;
  for (;;) {
    if (mid < n) {
      *e = entry(mid);
      if (key_compare(e->key, key) == 0) {
        cursor_ = mid + 1;
        return mid;
      }
    }
    if (lo > hi) return -1;
    if (key_compare(e->key, key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
    mid = lo + (hi - lo) / 2;
  }
}

// In a sorted index the keys ascend strictly, so an entry holding the key is
// the one the search finds: a likely place that holds it answers at once.
template <class T>
bool RecordFile<T>::holds_at(long k, const Key& key, int32_t offset, Entry* e) const {
  if (k < 0 || k >= ordered_.size()) return false;
  const Entry& at = ordered_.at(k);
  if (key_compare(at.key, key) != 0 || (offset != 0 && at.offset != offset)) return false;
  *e = at;
  return true;
}

template <class T>
bool RecordFile<T>::holds_hinted(long k, const Key& key, int32_t offset, Entry* e) const {
  for (const Hinted& h : hinted_) {
    if (h.place != k || h.version != ordered_.version()) continue;
    if (key_compare(h.entry->key, key) != 0 || (offset != 0 && h.entry->offset != offset)) {
      return false;
    }
    *e = *h.entry;
    return true;
  }
  return holds_at(k, key, offset, e);
}

template <class T>
long RecordFile<T>::search_near(const Key& key, int32_t offset, Entry* e, long hint) {
  if (sorted_) {
    long k = -1;
    if (hint >= 0 && holds_hinted(hint, key, offset, e)) {
      k = hint;
    } else if (holds_at(key_walk_, key, offset, e)) {
      k = key_walk_;
    } else if (offset != 0 && (k = place_of_record(offset, key, e)) >= 0) {
      // the entry pointing at the record holds the key
    } else if (found_place_ >= 0) {
      // Finds in key order: the entry after the latest one found, or for
      // numbers as far from it as the number is.
      long guess = found_place_ + 1;
      if constexpr (std::is_same_v<Key, NumberKey>) {
        guess = found_place_ + (static_cast<long>(key.value) - found_key_.value);
      }
      if (holds_at(guess, key, 0, e)) k = guess;
    }
    if (k >= 0) {
      cursor_ = k + 1;
      found_place_ = k;
      found_key_ = key;
      return k;
    }
  }
  long k = search(key, e);
  if (k >= 0) {
    found_place_ = k;
    found_key_ = key;
  }
  return k;
}

// The place of the entry last known to point at the record at `offset`,
// with `e` filled, when that entry holds `key`; -1 otherwise.
template <class T>
long RecordFile<T>::place_of_record(int32_t offset, const Key& key, Entry* e) {
  if (offset < kMagicSize || (offset - kMagicSize) % kRecordSize != 0) return -1;
  if (places_version_ != ordered_.version()) {
    if (++places_waiting_ * 64 < ordered_.size()) return -1;
    places_waiting_ = 0;
    places_.assign(static_cast<std::size_t>(count(data_, kRecordSize)), Placed{});
    long k = 0;
    ordered_.for_each_from(0, [this, &k](const Entry& x) {
      long r = (static_cast<long>(x.offset) - kMagicSize) / kRecordSize;
      if (x.offset >= kMagicSize && (x.offset - kMagicSize) % kRecordSize == 0 &&
          r < static_cast<long>(places_.size())) {
        places_[static_cast<std::size_t>(r)] = Placed{&x, k};
      }
      ++k;
    });
    places_version_ = ordered_.version();
  }
  auto r = static_cast<std::size_t>((offset - kMagicSize) / kRecordSize);
  if (r >= places_.size()) return -1;
  const Placed& at = places_[r];
  if (at.entry == nullptr || at.entry->offset != offset || key_compare(at.entry->key, key) != 0) {
    return -1;
  }
  *e = *at.entry;
  return at.place;
}

// Keeps the places of the records after an entry went to place k of the
// sorted index, at its end, when they were known before (at version `before`):
// an entry put at the end moves no other.
template <class T>
void RecordFile<T>::note_appended(long k, const Entry& e, uint64_t before) {
  if (places_version_ != before || k + 1 != ordered_.size()) return;
  places_version_ = ordered_.version();
  if (e.offset < kMagicSize || (e.offset - kMagicSize) % kRecordSize != 0) return;
  auto r = static_cast<std::size_t>((e.offset - kMagicSize) / kRecordSize);
  if (r >= places_.size()) places_.resize(r + 1, Placed{});
  places_[r] = Placed{&ordered_.back(), k};
}

// One pass of a two-way bubble sort over an index that is not sorted: a
// forward sweep carries a too-great entry to its place, a backward sweep a
// too-small one.  Only a greater key swaps, so equal keys keep their order.
// Afterwards the cursor stands after the entry that was last read or written
// before the pass, wherever it has moved (at the start if it is not found).
template <class T>
void RecordFile<T>::sort_pass() {
  long start = cursor_;
  Entry current;
  if (start > 0) current = entry(start - 1);
  long n = entries();
  if (n < 2) return;
  Entry a = entry(0);
  for (long j = 1; j < n; ++j) {
    Entry b = entry(j);
    if (key_compare(a.key, b.key) > 0) {
      put_plain(j - 1, b);
      put_plain(j, a);
    } else {
      a = b;
    }
  }
  Entry b = entry(n - 1);
  for (long j = n - 1; j >= 1; --j) {
    a = entry(j - 1);
    if (key_compare(a.key, b.key) > 0) {
      put_plain(j - 1, b);
      put_plain(j, a);
    } else {
      b = a;
    }
  }
  if (start > 0) {
    cursor_ = 0;
    Entry found;
    search(current.key, &found);
  }
}

// Moves a plain index into the blocks when it is sorted and every entry is
// as it would be written: one pass decodes the entries and checks them.
template <class T>
void RecordFile<T>::keep_sorted_if_it_is() {
  if (sorted_) return;
  long n = entries();
  // Each entry goes to the end of the blocks as it is decoded (no copy of
  // the whole index is made); an entry out of order gives the blocks up.
  ordered_.clear();
  Entry prev;
  for (long k = 0; k < n; ++k) {
    const uint8_t* b = plain_.data() + k * kEntrySize;
    bool in_order = Key::clean(b + 4);
    Entry e;
    if (in_order) e = decode_entry(b);
    if (!in_order || (k > 0 && !key_less(prev.key, e.key))) {
      ordered_.clear();
      return;
    }
    ordered_.push_back(e);
    prev = e;
  }
  std::vector<uint8_t>().swap(plain_);
  sorted_ = true;
}

template <class T>
void RecordFile<T>::keep_plain() {
  if (!sorted_) return;
  std::vector<Entry> all;
  ordered_.to_vector(&all);
  ordered_.clear();
  plain_.assign(all.size() * kEntrySize, 0);
  sorted_ = false;
  for (std::size_t k = 0; k < all.size(); ++k) put_plain(static_cast<long>(k), all[k]);
}

// A new entry at the end of the index (over a torn last one); the cursor after it.
template <class T>
void RecordFile<T>::append(const Entry& e) {
  long n = entries();
  tail_.clear();  // the entry, written at the end of the file, stands there in memory too
  if (sorted_ && (n == 0 || key_less(ordered_.at(n - 1).key, e.key))) {
    uint64_t before = ordered_.version();
    ordered_.insert(n, e);
    note_appended(n, e, before);
  } else {
    keep_plain();
    put_plain(n, e);
  }
  cursor_ = n + 1;
}

// Writes the index in memory over the file's entries.
template <class T>
int RecordFile<T>::write_back(bool closing) {
  std::vector<uint8_t> bytes;
  const uint8_t* image = nullptr;
  long n = entries();
  if (closing && !waiting_.empty() && index_.is_open()) {
    // Encoded as they are merged, without the blocks, from the first place
    // that changed on, and handed to the file in runs of kPackRun bytes.
    constexpr std::size_t kRun = kPackRun / kEntrySize * kEntrySize;
    std::unique_ptr<uint8_t[]> run;
    std::size_t used = 0;
    bool ok = true;
    // Where the entry of place k goes in the run, or null before the first change.
    auto room = [&](long k) -> uint8_t* {
      if (k < changed_from_) return nullptr;
      if (!run) {
        run = std::make_unique_for_overwrite<uint8_t[]>(kRun);
        ok = index_.seek(kMagicSize + k * kEntrySize);
      } else if (used == kRun) {
        ok = ok && index_.write(run.get(), used);
        used = 0;
      }
      used += kEntrySize;
      return run.get() + used - kEntrySize;
    };
    merge_waiting(
        [&room](long k, const Entry& e) {
          if (uint8_t* at = room(k)) encode_entry(at, e);
        },
        [&room](long k, const uint8_t* bytes_written) {
          if (uint8_t* at = room(k)) std::memcpy(at, bytes_written, kEntrySize);
        });
    waiting_.clear();
    changed_from_ = kNothingChanged;
    ok = ok && (used == 0 || index_.write(run.get(), used));
    return ok ? RC_OK : RC_IO;
  }
  settle();
  n = entries();
  long from = changed_from_;
  changed_from_ = kNothingChanged;
  if (from >= n || !index_.is_open()) return RC_OK;
  if (!sorted_) {
    image = plain_.data() + from * kEntrySize;
  } else {
    bytes.resize(static_cast<std::size_t>((n - from) * kEntrySize));
    uint8_t* at = bytes.data();
    ordered_.for_each_from(from, [&at](const Entry& e) {
      encode_entry(at, e);
      at += kEntrySize;
    });
    image = bytes.data();
  }
  bool ok = index_.seek(kMagicSize + from * kEntrySize) &&
            index_.write(image, static_cast<std::size_t>((n - from) * kEntrySize));
  return ok ? RC_OK : RC_IO;
}

template <class T>
void RecordFile<T>::reset() {
  ++changes_;
  forget_walks();
  found_place_ = -1;
  hinted_[0] = hinted_[1] = Hinted{};
  std::vector<Placed>().swap(places_);
  places_version_ = UINT64_MAX;
  places_waiting_ = 0;
  ordered_.clear();
  waiting_.clear();
  cursor_waits_ = false;
  std::vector<uint8_t>().swap(plain_);
  tail_.clear();
  sorted_ = true;
  cursor_ = 0;
  changed_from_ = kNothingChanged;
}

template <class T>
int RecordFile<T>::open(const char* dir) {
  close();
  char data_name[kPathSize];
  char index_name[kPathSize];
  if (!recordfile_path(data_name, dir, T::kDataName) ||
      !recordfile_path(index_name, dir, T::kIndexName)) {
    return RC_IO;
  }
  if (!data_.open(data_name, FileMode::kUpdate)) return RC_IO;
  if (!index_.open(index_name, FileMode::kUpdate)) {
    data_.close();
    return RC_IO;
  }
  if (!recordfile_magic_ok(data_, T::kDataMagic) || !recordfile_magic_ok(index_, T::kIndexMagic)) {
    close();
    return RC_MAGIC;
  }
  long size = index_.size();
  if (read_sorted(size)) {
    index_.seek(kMagicSize);
    return RC_OK;
  }
  // Any other index is read whole and kept as the bytes of the file.
  ordered_.clear();
  index_.seek(kMagicSize);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size - kMagicSize));
  if (!bytes.empty() && index_.read(bytes.data(), bytes.size()) != bytes.size()) {
    close();
    return RC_IO;
  }
  std::size_t whole = bytes.size() / kEntrySize * kEntrySize;
  tail_.assign(bytes.begin() + static_cast<long>(whole), bytes.end());
  bytes.resize(whole);
  plain_.swap(bytes);
  sorted_ = false;
  keep_sorted_if_it_is();
  index_.seek(kMagicSize);
  return RC_OK;
}

// A sorted index (see keep_sorted_if_it_is), the common case, goes into the
// blocks as it is read, without a copy of the whole file: in runs that end
// where the file's offsets are multiples of kPackRun (what the file layer
// can read straight into the run), an entry cut by the end of a run
// finished by the next.  False at the first entry out of order or a read
// that fails (the blocks then hold some entries, the tail maybe bytes).
template <class T>
bool RecordFile<T>::read_sorted(long size) {
  const long whole = (size - kMagicSize) / kEntrySize;
  const long end = kMagicSize + whole * kEntrySize;
  constexpr long kRun = static_cast<long>(kPackRun);
  std::unique_ptr<uint8_t[]> run;
  if (whole > 0) {
    run = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(std::min(end, kRun) + kEntrySize));
  }
  Entry prev;
  long k = 0;
  std::size_t held = 0;  // bytes of a cut entry at the start of the run
  index_.seek(kMagicSize);
  for (long at = kMagicSize; at < end;) {
    const long to = std::min(end, (at / kRun + 1) * kRun);
    const auto want = static_cast<std::size_t>(to - at);
    if (index_.read(run.get() + held, want) != want) return false;
    at = to;
    held += want;
    const std::size_t entries = held / kEntrySize;
    for (std::size_t j = 0; j < entries; ++j, ++k) {
      const uint8_t* b = run.get() + j * kEntrySize;
      if (!Key::clean(b + 4)) return false;
      Entry e = decode_entry(b);
      if (k > 0 && !key_less(prev.key, e.key)) return false;
      ordered_.push_back(e);
      prev = e;
    }
    const std::size_t used = entries * kEntrySize;
    std::memmove(run.get(), run.get() + used, held - used);
    held -= used;
  }
  tail_.resize(static_cast<std::size_t>(size - end));
  if (!tail_.empty() && index_.read(tail_.data(), tail_.size()) != tail_.size()) return false;
  sorted_ = true;
  return true;
}

template <class T>
int RecordFile<T>::create(const char* dir) {
  char data_name[kPathSize];
  char index_name[kPathSize];
  if (!recordfile_path(data_name, dir, T::kDataName) ||
      !recordfile_path(index_name, dir, T::kIndexName)) {
    return RC_IO;
  }
  if (file_exists(data_name) || file_exists(index_name)) return RC_EXISTS;
  File data;
  File index;
  if (!data.open(data_name, FileMode::kCreateNew)) return RC_IO;
  if (!index.open(index_name, FileMode::kCreateNew)) {
    data.close();
    file_remove(data_name);
    return RC_IO;
  }
  bool ok = data.write(T::kDataMagic, kMagicSize) && index.write(T::kIndexMagic, kMagicSize);
  ok = data.close() && ok;
  ok = index.close() && ok;
  if (!ok) {
    file_remove(data_name);
    file_remove(index_name);
    return RC_IO;
  }
  return RC_OK;
}

template <class T>
int RecordFile<T>::sync() {
  if (!is_open()) return RC_IO;
  bool ok = write_back() == RC_OK;
  ok = data_.flush() && ok;
  ok = index_.flush() && ok;
  return ok ? RC_OK : RC_IO;
}

// Closing writes back the index and what the file layer still holds, so a
// full disk may show only here: that is a failure of the table, not a success.
template <class T>
int RecordFile<T>::close() {
  bool ok = write_back(true) == RC_OK;
  reset();
  ok = (!data_.is_open() || data_.close()) && ok;
  ok = (!index_.is_open() || index_.close()) && ok;
  return ok ? RC_OK : RC_IO;
}

// Rewrites the data file without its deleted records and builds the index
// anew from it.  No record is ever at risk: the new data file is written
// whole under the scratch name, put on the disk and renamed over the old one.
// The old index goes first, so a stale index never stands beside the new data
// file; the new index is built under the scratch name and renamed into place.
// After a failure the old data file or the complete new one is in place, and
// the index is the old one, the new one, or missing (a pack then rebuilds it).
template <class T>
int RecordFile<T>::pack(const char* dir) {
  char data_name[kPathSize];
  char index_name[kPathSize];
  char temp_name[kPathSize];
  if (!recordfile_path(data_name, dir, T::kDataName) ||
      !recordfile_path(index_name, dir, T::kIndexName) ||
      !recordfile_path(temp_name, dir, T::kTempName)) {
    return RC_IO;
  }
  ++changes_;  // an open pair's files are no longer the ones it checked
  File data;
  if (!data.open(data_name, FileMode::kRead)) return RC_IO;
  if (!recordfile_magic_ok(data, T::kDataMagic)) return RC_MAGIC;
  File scratch;
  if (!file_create_scratch(scratch, temp_name)) return RC_IO;
  scratch.will_sync();
  Record* r = new (std::nothrow) Record{};
  if (r == nullptr) {
    scratch.close();
    file_remove(temp_name);
    return RC_NOMEM;
  }

  // The entries of the new index as the records are written: each record's
  // key as it now stands in the new data file, in data order.  The records
  // go to the file in runs of kPackRun bytes.
  std::vector<Entry> all;
  std::vector<uint8_t> run;
  run.reserve(kPackRun);
  bool ok = scratch.write(T::kDataMagic, kMagicSize);
  long at = kMagicSize;
  while (ok && read_record(data, r) == RC_OK) {
    if ((r->flags & 1) != 0) continue;
    if (at > INT32_MAX) {
      ok = false;
      break;
    }
    run.resize(run.size() + kRecordSize);
    T::encode(*r, run.data() + run.size() - kRecordSize);
    all.push_back(Entry{static_cast<int32_t>(at), T::key(*r)});
    at += kRecordSize;
    if (run.size() + kRecordSize > kPackRun) {
      ok = scratch.write(run.data(), run.size());
      run.clear();
    }
  }
  ok = ok && (run.empty() || scratch.write(run.data(), run.size()));
  // A read that stopped before the last whole record failed; it is not the end.
  ok = ok && data.tell() == kMagicSize + count(data, kRecordSize) * kRecordSize;
  ok = ok && scratch.sync();
  ok = scratch.close() && ok;
  data.close();
  ok = ok && (file_remove(index_name) || !file_exists(index_name));
  ok = ok && file_rename(temp_name, data_name);
  int rc = ok ? build_index(all, index_name, temp_name) : RC_IO;
  if (!ok) file_remove(temp_name);
  delete r;
  return rc;
}

// The index of a freshly packed data file from its entries in data order:
// one entry per record, in key order, records of equal keys in data order
// (what sort passes over the entries written in data order end with).
template <class T>
int RecordFile<T>::build_index(std::vector<Entry>& all, const char* index_name, const char* temp_name) {
  std::stable_sort(all.begin(), all.end(),
                   [](const Entry& a, const Entry& b) { return key_less(a.key, b.key); });
  File index;
  if (!file_create_scratch(index, temp_name)) return RC_IO;
  index.will_sync();
  bool ok = index.write(T::kIndexMagic, kMagicSize);
  std::vector<uint8_t> run(kPackRun / kEntrySize * kEntrySize);
  for (std::size_t k = 0; ok && k < all.size();) {
    std::size_t n = std::min(all.size() - k, run.size() / kEntrySize);
    for (std::size_t i = 0; i < n; ++i) encode_entry(run.data() + i * kEntrySize, all[k + i]);
    ok = index.write(run.data(), n * kEntrySize);
    k += n;
  }
  ok = ok && index.sync();
  ok = index.close() && ok;
  ok = ok && file_rename(temp_name, index_name);
  if (!ok) {
    file_remove(temp_name);
    return RC_IO;
  }
  return RC_OK;
}

template <class T>
int RecordFile<T>::insert(Record* r, bool sort) {
  if (!is_open()) return RC_IO;
  settle();
  Key key = T::key(*r);
  Entry e;
  long before = cursor_;
  if (search(key, &e) >= 0) {
    cursor_ = before;  // a refused insert leaves the walks where they were
    return RC_DUPLICATE;
  }
  key_walk_ = -1;
  // A new record and its entry, both written, leave a sound pair sound while
  // its index stays sorted.
  bool was_sound = sound_at_ == changes_;
  ++changes_;
  // New records go after the last whole record, over a torn one if the file ends inside it.
  long data_end = kMagicSize + count(data_, kRecordSize) * kRecordSize;
  long n = entries();
  if (data_end > INT32_MAX || !data_.seek(data_end)) return RC_IO;
  cursor_ = n;
  if (write_record(data_, r) != RC_OK) return RC_IO;
  Entry fresh{static_cast<int32_t>(data_end), key};
  if (!index_.seek(kMagicSize + n * kEntrySize) || write_entry(index_, fresh) != RC_OK) {
    return RC_INDEX;
  }
  if (sort && sorted_) {
    // The pass carries the new entry from the end to its place.
      tail_.clear();
    long k = place_of(key);
    changed_from_ = std::min(changed_from_, k);
    uint64_t version = ordered_.version();
    ordered_.insert(k, fresh);
    note_appended(k, fresh, version);
    cursor_ = k + 1;
    if (was_sound) sound_at_ = changes_;
    return RC_OK;
  }
  append(fresh);
  if (sort) {
    changed_from_ = 0;
    sort_pass();
    keep_sorted_if_it_is();
  }
  if (was_sound && sorted_) sound_at_ = changes_;
  return RC_OK;
}

template <class T>
int RecordFile<T>::insert_new(Record* r) {
  if (!is_open()) return RC_IO;
  if (!sorted_) return insert(r, true);
  // Without memory for one more waiting entry, the plain insert.
  if (!waiting_.make_room(1)) return insert(r, true);
  long n = ordered_.size() + static_cast<long>(waiting_.size);
  // What insert does once its search has found the key absent (the search of
  // an empty index leaves the cursor at its start).
  if (n == 0) cursor_ = 0;
  key_walk_ = -1;
  // Whether the pair stays sound is known once the waiting entries are placed.
  ++changes_;
  long data_end = kMagicSize + count(data_, kRecordSize) * kRecordSize;
  if (data_end > INT32_MAX || !data_.seek(data_end)) return RC_IO;
  cursor_ = n;
  cursor_waits_ = false;
  if (write_record(data_, r) != RC_OK) return RC_IO;
  // The entry is written from its place among the waiting ones, which it
  // takes once written.
  uint8_t* fresh = waiting_[waiting_.size];
  encode_entry(fresh, Entry{static_cast<int32_t>(data_end), T::key(*r)});
  if (!index_.seek(kMagicSize + n * kEntrySize) || !index_.write(fresh, kEntrySize)) {
    return RC_INDEX;
  }
  tail_.clear();
  ++waiting_.size;
  cursor_waits_ = true;
  return RC_OK;
}

template <class T>
bool RecordFile<T>::expect_new(long n) {
  return n <= 0 || waiting_.make_room(static_cast<std::size_t>(n));
}

// The waiting entries are sorted by key (records of one key in the order
// inserted) and merged with the index, those of the index first among equal
// keys; every entry of the merged index is handed over in order of its
// places k: an entry e of the index as emit_old(k, e), a waiting one as
// emit_new(k, image) with the bytes it was written with.
// Keys held once each, as insert_new asks, give exactly
// what inserts one by one give: each carried the new entry to the place of
// its key, the cursor stood after the latest one, and the index in memory
// differs from the file's from the first place a new entry took.  False when
// two entries of the merged index hold one key (the promise was broken).
template <class T>
template <class EmitOld, class EmitNew>
bool RecordFile<T>::merge_waiting(EmitOld emit_old, EmitNew emit_new) {
  std::vector<WordItem> order;
  order.reserve(waiting_.size);
  for (std::size_t i = 0; i < waiting_.size; ++i) {
    order.push_back(WordItem{key_words(waiting_.key(i)).hi, static_cast<uint32_t>(i)});
  }
  word_sort(order, [this](uint32_t number) { return key_words(waiting_.key(number)).lo; });
  const auto latest = static_cast<uint32_t>(waiting_.size - 1);
  std::vector<Entry> old;
  if (ordered_.size() > 0) ordered_.to_vector(&old);
  // The first new entry goes after every entry of the index whose key is not
  // greater than its own.
  const Key smallest = waiting_.key(order.front().number);
  auto first_new = std::upper_bound(old.begin(), old.end(), smallest,
                                    [](const Key& key, const Entry& e) { return key_less(key, e.key); });
  changed_from_ = std::min(changed_from_, static_cast<long>(first_new - old.begin()));
  long k = 0;
  long latest_place = -1;
  bool ascending = true;
  // The entry put last: its high word, and where its low word is found (an
  // entry of the index, else the waiting entry of that number), asked for
  // only when two high words are the same.
  uint64_t last_hi = 0;
  const Entry* last_old = nullptr;
  uint32_t last_new = 0;
  auto follows = [&](uint64_t hi, auto lo_of) {
    if (k == 0 || hi > last_hi) return;
    uint64_t last_lo = last_old != nullptr ? key_words(last_old->key).lo : key_words(waiting_.key(last_new)).lo;
    if (hi < last_hi || !(last_lo < lo_of())) ascending = false;
  };
  std::size_t i = 0;
  auto put_old = [&] {
    const Entry& e = old[i++];
    follows(key_words(e.key).hi, [&e] { return key_words(e.key).lo; });
    last_hi = key_words(e.key).hi;
    last_old = &e;
    emit_old(k++, e);
  };
  // The waiting entries are read in key order, all over their memory: each
  // is asked for a few entries ahead.
  constexpr std::size_t kAhead = 8;
  for (std::size_t j = 0; j < order.size(); ++j) {
    if (j + kAhead < order.size()) __builtin_prefetch(waiting_[order[j + kAhead].number]);
    const WordItem& w = order[j];
    if (i < old.size()) {
      const Key key = waiting_.key(w.number);
      while (i < old.size() && !key_less(key, old[i].key)) put_old();
    }
    if (w.number == latest) latest_place = k;
    follows(w.hi, [this, &w] { return key_words(waiting_.key(w.number)).lo; });
    last_hi = w.hi;
    last_old = nullptr;
    last_new = w.number;
    emit_new(k++, static_cast<const uint8_t*>(waiting_[w.number]));
  }
  while (i < old.size()) put_old();
  if (cursor_waits_) cursor_ = latest_place + 1;
  cursor_waits_ = false;
  return ascending;
}

template <class T>
void RecordFile<T>::settle_waiting() {
  std::vector<Entry> all(static_cast<std::size_t>(ordered_.size()) + waiting_.size);
  bool ascending = merge_waiting(
      [&all](long k, const Entry& e) { all[static_cast<std::size_t>(k)] = e; },
      [&all](long k, const uint8_t* image) {
        all[static_cast<std::size_t>(k)] = Entry{decode_i32(image), key_of_image(image + 4)};
      });
  waiting_.clear();
  if (ascending) {
    ordered_.assign(all.data(), static_cast<long>(all.size()));
    return;
  }
  // A key held twice: the entries as merged, kept as a plain index.
  ordered_.clear();
  sorted_ = false;
  plain_.assign(all.size() * kEntrySize, 0);
  for (std::size_t k = 0; k < all.size(); ++k) put_plain(static_cast<long>(k), all[k]);
}

// Rewrites the record at the place its index entry gives.  A changed key is
// refused with 8 when another record holds it already (nothing is written
// and the cursors stay), else written into the entry and sorted into place.
template <class T>
int RecordFile<T>::update(Record* r) {
  if (!is_open()) return RC_IO;
  settle();
  const Key saved = T::saved_key(*r);
  long place = -1;
  int rc = update_record(r, saved, &place);
  mend_cursors(saved, place);
  return rc;
}

// The update itself; `place` receives where the search for the saved key
// found its entry (-1: nowhere).
template <class T>
int RecordFile<T>::update_record(Record* r, const Key& saved, long* place_out) {
  long before = cursor_;
  Entry e;
  long place = search_near(saved, r->file_offset, &e, place_read(r));
  *place_out = place;
  if (place < 0) return RC_INDEX;
  // The entry holds the saved key: a key whose bytes are those is the same.
  Key key = e.key;
  bool rekeyed = false;
  if (!T::key_kept(*r)) {
    key = T::key(*r);
    rekeyed = key_compare(e.key, key) != 0;
  }
  if (rekeyed) {
    Entry other;
    if (search(key, &other) >= 0) {
      cursor_ = before;
      return RC_DUPLICATE;
    }
  }
  // The entry must give the start of a whole record, or the end of a data
  // file of whole records (the record is then written there, as a cut index
  // would have it); any other offset is as good as no entry.
  long size = data_.size();
  if (e.offset < kMagicSize || (e.offset - kMagicSize) % kRecordSize != 0 || e.offset > size ||
      (e.offset + kRecordSize > size && e.offset != size) || !data_.seek(e.offset)) {
    return RC_INDEX;
  }
  if (write_record(data_, r) != RC_OK) {
    ++changes_;
    return RC_IO;
  }
  // A record written over its own with its entry's key keeps the pair as sound as it was.
  if (!rekeyed) {
    note_place(r, place);
    return RC_OK;
  }
  ++changes_;
  key_walk_ = -1;
  e.key = key;
  cursor_ = place;
  if (!index_.seek(kMagicSize + place * kEntrySize) || write_entry(index_, e) != RC_OK) {
    return RC_INDEX;
  }
  if (sorted_) {
    // One pass carries the changed entry to its place: no other entry has its key.
      ordered_.erase(place);
    long k = place_of(key);
    changed_from_ = std::min(changed_from_, std::min(place, k));
    ordered_.insert(k, e);
    cursor_ = k + 1;
    note_place(r, k);
    return RC_OK;
  }
  put_plain(place, e);
  changed_from_ = 0;
  cursor_ = place + 1;
  sort_pass();
  keep_sorted_if_it_is();
  return RC_OK;
}

// A walk that re-finds the record it stands on by that record's key (an
// update of it, or a find of its name) goes on from there.  Where the files
// are sound the search lands on the walk's own entry and record and nothing
// changes; where two records share a key, or a record's key is not its
// entry's, it would land elsewhere and the walk would go back or skip: the
// walk then goes on from its own place instead, so that it ends.
template <class T>
void RecordFile<T>::mend_cursors(const Key& key, long place) {
  if (key_walk_ >= 0 && place != key_walk_ && key_compare(key, key_walk_key_) == 0) {
    cursor_ = key_walk_ + 1;
  }
  if (file_walk_ >= 0 && data_.tell() != file_walk_ + kRecordSize &&
      key_compare(key, file_walk_key_) == 0) {
    data_.seek(file_walk_ + kRecordSize);
  }
}

// first, next, prev and last: the cursor of the order moves to its target,
// then one record is read (through the entry found there in key order).
template <class T>
int RecordFile<T>::walk(Record* r, int order, Step step, long from) {
  if (order != FILE_ORDER && order != KEY_ORDER) return RC_ORDER;
  if (!is_open()) return RC_NONE;
  settle();
  const bool keyed = order == KEY_ORDER;
  long& walk_place = keyed ? key_walk_ : file_walk_;
  int rc = RC_NONE;
  if (keyed) {
    long n = entries();
    long at = step == Step::kFirst  ? 0
              : step == Step::kNext ? cursor_
              : step == Step::kPrev ? cursor_ - 2
                                    : n - 1;
    walk_place = -1;
    if (at < 0) return RC_NONE;
    cursor_ = at;
    if (at >= n) return RC_NONE;
    cursor_ = at + 1;
    rc = read_at(entry_offset(at), r);
    if (rc == RC_OK) {
      walk_place = at;
      note_place(r, at);
    }
  } else {
    long at = data_.tell();
    switch (step) {
      case Step::kFirst:
        at = from;
        break;
      case Step::kNext:
        break;
      case Step::kPrev:
        at -= 2 * kRecordSize;
        break;
      case Step::kLast:
        at = kMagicSize + (count(data_, kRecordSize) - 1) * kRecordSize;
        break;
    }
    walk_place = -1;
    if (at < kMagicSize || !data_.seek(at)) return RC_NONE;
    rc = read_record_at(data_, at, r);
    if (rc == RC_OK) walk_place = r->file_offset;
  }
  if (rc == RC_OK) (keyed ? key_walk_key_ : file_walk_key_) = T::key(*r);
  return rc;
}

// Reads the record an index entry points to; an offset that is not the start
// of a whole record gives 2 and leaves the data position unchanged.
template <class T>
int RecordFile<T>::read_at(int32_t offset, Record* r) {
  if (offset < kMagicSize || (offset - kMagicSize) % kRecordSize != 0) return RC_NONE;
  long here = data_.tell();
  if (!data_.seek(offset)) return RC_NONE;
  int rc = read_record_at(data_, offset, r);
  if (rc != RC_OK) data_.seek(here);
  return rc;
}

template <class T>
int RecordFile<T>::find(Record* r, const Key& key) {
  if (!is_open()) return RC_NONE;
  settle();
  Entry e;
  long place = search_near(key, 0, &e);
  int rc = place < 0 ? RC_NONE : read_at(e.offset, r);
  if (rc == RC_OK) note_place(r, place);
  mend_cursors(key, place);
  return rc;
}

// Flips the deleted bit and rewrites the record in place; the index keeps
// its entry until the next pack.  A failed write leaves the object as it was.
template <class T>
int RecordFile<T>::remove(Record* r) {
  if (r->file_offset == 0) return RC_NONE;
  // The record keeps the key its entry has: a key changed in the object
  // since the record was read reaches the file only through an update.
  Record image = *r;
  T::recall_key(image);
  image.flags ^= 1;
  // Over a record carrying the same key, a sound pair stays sound.
  Record now{};
  bool keeps_sound = sound_at_ == changes_ && read_at(r->file_offset, &now) == RC_OK &&
                     key_compare(T::key(now), T::key(image)) == 0;
  bool ok = data_.seek(r->file_offset) && write_record(data_, &image) == RC_OK;
  if (!ok || !keeps_sound) ++changes_;
  if (!ok) return RC_IO;
  r->flags = image.flags;
  r->stored = 1;
  return RC_OK;
}

template <class T>
bool RecordFile<T>::last_key(Key* out) {
  settle();
  long n = entries();
  if (!is_open() || n == 0) return false;
  *out = entry(n - 1).key;
  return true;
}

template <class T>
bool RecordFile<T>::consistent() {
  if (!is_open()) return false;
  settle();
  if (sound_at_ == changes_) return true;
  if (!check_sound()) return false;
  sound_at_ = changes_;
  return true;
}

template <class T>
template <class Visit>
bool RecordFile<T>::each_if_sound(Visit&& visit) {
  if (!consistent()) return false;
  long data_at = data_.tell();
  Record r{};
  bool ok = true;
  auto each = [&](const Entry& e) {
    ok = ok && read_at(e.offset, &r) == RC_OK;
    if (ok) visit(static_cast<const Record&>(r));
  };
  if (sorted_) {
    ordered_.for_each_from(0, each);
  } else {
    for (long k = 0, n = entries(); ok && k < n; ++k) each(entry(k));
  }
  data_.seek(data_at);
  return ok;
}

template <class T>
template <class Visit>
bool RecordFile<T>::each_placed_if_sound(Visit&& visit) {
  if (!consistent()) return false;
  // A sound pair has one entry per record, each at the start of a record.
  long n = entries();
  // (Every place is written: not cleared first.)
  auto place_of = std::make_unique_for_overwrite<uint32_t[]>(static_cast<std::size_t>(n));
  uint32_t k = 0;
  auto note = [&place_of, &k](const Entry& e) {
    place_of[static_cast<std::size_t>((e.offset - kMagicSize) / kRecordSize)] = k++;
  };
  if (sorted_) {
    ordered_.for_each_from(0, note);
  } else {
    for (long j = 0; j < n; ++j) note(entry(j));
  }
  long data_at = data_.tell();
  Record r{};
  bool ok = data_.seek(kMagicSize);
  for (long j = 0; ok && j < n; ++j) {
    ok = read_record_at(data_, kMagicSize + j * kRecordSize, &r) == RC_OK;
    if (ok) visit(static_cast<const Record&>(r), static_cast<long>(place_of[static_cast<std::size_t>(j)]));
  }
  data_.seek(data_at);
  return ok;
}

// One pass over the index finds the entry of every record, then one over the
// data file in order checks each record against its entry.
template <class T>
bool RecordFile<T>::check_sound() {
  long data_at = data_.tell();
  long records = count(data_, kRecordSize);
  long n = entries();
  bool ok = records == n && data_.size() == kMagicSize + records * kRecordSize && tail_.empty();
  if (!ok) return false;
  std::vector<const Entry*> entry_of(static_cast<std::size_t>(records), nullptr);
  const Entry* prev = nullptr;
  auto check = [&](const Entry& e) {
    ok = ok && (prev == nullptr || key_compare(prev->key, e.key) < 0) && e.offset >= kMagicSize &&
         (e.offset - kMagicSize) % kRecordSize == 0 && e.offset < kMagicSize + records * kRecordSize;
    if (!ok) return;
    // As many entries as records: one record pointed at twice leaves another
    // at none, which the pass over the records finds.
    entry_of[static_cast<std::size_t>((e.offset - kMagicSize) / kRecordSize)] = &e;
    prev = &e;
  };
  std::vector<Entry> plain;  // a plain index's entries, decoded
  if (sorted_) {
    ordered_.for_each_from(0, check);
  } else {
    plain.reserve(static_cast<std::size_t>(n));
    for (long j = 0; j < n; ++j) plain.push_back(entry(j));
    for (const Entry& e : plain) check(e);
  }
  // Only the key of each record is decoded, where the cache holds its bytes.
  static_assert(T::kKeyAt >= 0 && T::kKeyAt + Key::kSize <= kRecordSize);
  ok = ok && data_.seek(kMagicSize);
  uint8_t copy[kRecordSize];
  // The entries lie all over the blocks in the order of their records: each
  // is asked for a few records ahead.
  constexpr std::size_t kAhead = 16;
  for (std::size_t j = 0; j < entry_of.size(); ++j) {
    if (!ok) break;
    if (j + kAhead < entry_of.size()) __builtin_prefetch(entry_of[j + kAhead]);
    const Entry* e = entry_of[j];
    if (e == nullptr) {
      ok = false;
      break;
    }
    const uint8_t* b = data_.view(kRecordSize);
    if (b == nullptr) {
      ok = data_.read(copy, sizeof copy) == sizeof copy;
      b = copy;
    }
    ok = ok && Key::decodes_to(b + T::kKeyAt, e->key);
  }
  data_.seek(data_at);
  return ok;
}
