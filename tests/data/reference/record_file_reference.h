// The indexed record files as they were first written, kept as the reference
// that the tables of the program are compared with byte for byte: every
// operation works directly on the two files, one entry or record at a time.
// The index is searched on disk and an insert re-sorts it with one pass of a
// two-way bubble sort; a pack rebuilds the index with passes until one swaps
// nothing.  The current positions of the two files are the cursors of every
// walk.  Same interface as RecordFile, so either can stand behind a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "data/record_keys.h"

// Key order as first written: names byte by byte (name_compare).
inline int reference_key_compare(const NameKey& a, const NameKey& b) {
  return name_compare(a.text(), b.text());
}
inline int reference_key_compare(NumberKey a, NumberKey b) { return key_compare(a, b); }

template <class T>
class ReferenceRecordFile {
 public:
  using Record = typename T::Record;
  using Key = typename T::Key;
  static constexpr long kRecordSize = T::kRecordSize;
  static constexpr long kEntrySize = 4 + Key::kSize;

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
  // A new key: the plain insert with its search and pass.
  int insert_new(Record* r) { return insert(r, true); }
  bool expect_new(long) { return true; }
  // The plain files take no hint about their writing.
  void will_sync() {}
  int update(Record* r);

  int first(Record* r, int order) { return walk(r, order, Step::kFirst); }
  int next(Record* r, int order) { return walk(r, order, Step::kNext); }
  int prev(Record* r, int order) { return walk(r, order, Step::kPrev); }
  int last(Record* r, int order) { return walk(r, order, Step::kLast); }
  // The walk in file order from the first record up to the one at `offset`
  // (a place given for its entry changes nothing).
  int first_from(Record* r, long offset, long /*place*/ = -1) {
    int rc = first(r, FILE_ORDER);
    while (rc == RC_OK && r->file_offset != offset) rc = next(r, FILE_ORDER);
    return rc;
  }
  int find(Record* r, const Key& key);
  int remove(Record* r);
  static int deleted(const Record* r) {
    if (r->file_offset == 0) return RC_NONE;
    return r->flags & 1;
  }

  // The key of the index's last entry, leaving both cursors as they were;
  // false when the index is empty.
  bool last_key(Key* out);

  // True when the open pair is sound: both files whole records and entries,
  // the keys strictly ascending, one entry per record, each pointing at a
  // record that carries its key.  Leaves both cursors as they were.
  bool consistent();
  // The number of whole entries of the index file.
  long size() { return count(index_, kEntrySize); }
  // When consistent, calls visit(record) for every record in key order and
  // returns true; the cursors stay as they were.
  template <class Visit>
  bool each_if_sound(Visit&& visit);
  // The records of each_if_sound in file order, each with the number of its
  // entry in key order.
  template <class Visit>
  bool each_placed_if_sound(Visit&& visit);

 private:
  struct Entry {
    int32_t offset = 0;
    Key key{};
  };
  enum class Step { kFirst, kNext, kPrev, kLast };
  static constexpr int kPassFailed = -1;

  static long count(File& f, long unit);
  static int read_entry(File& f, Entry* e);
  static int write_entry(File& f, const Entry& e);
  static int read_record(File& f, Record* r);
  static int write_record(File& f, Record* r);
  static long search(File& index, const Key& key, Entry* e);
  static int sort_pass(File& index);
  static int build_index(const char* data_name, const char* index_name, const char* temp_name,
                         Record* r);
  int walk(Record* r, int order, Step step);
  int read_at(int32_t offset, Record* r);
  int update_record(Record* r, long* place);
  void mend_cursors(const Key& key, long place);
  void forget_walks() { key_walk_ = file_walk_ = -1; }
  bool is_open() const { return data_.is_open() && index_.is_open(); }

  File data_;
  File index_;
  // Where each walk stands: the place of the entry (key order) or record
  // (file order) that its latest step read, with the key of that record;
  // -1 when no walk stands anywhere.  A key walk's place holds only until
  // the index is written.
  long key_walk_ = -1;
  Key key_walk_key_{};
  long file_walk_ = -1;
  Key file_walk_key_{};
};

// Whole records or entries in a file after its magic; a torn last one does not count.
template <class T>
long ReferenceRecordFile<T>::count(File& f, long unit) {
  long size = f.size();
  return size < kMagicSize ? 0 : (size - kMagicSize) / unit;
}

// One entry at the index position; 2 (and the position unchanged) at the end
// of the file or at a torn last entry.
template <class T>
int ReferenceRecordFile<T>::read_entry(File& f, Entry* e) {
  uint8_t b[kEntrySize];
  long at = f.tell();
  std::size_t got = f.read(b, sizeof b);
  if (got != sizeof b) {
    if (got != 0) f.seek(at);
    return RC_NONE;
  }
  e->offset = decode_i32(b);
  e->key = Key::decode(b + 4);
  return RC_OK;
}

template <class T>
int ReferenceRecordFile<T>::write_entry(File& f, const Entry& e) {
  uint8_t b[kEntrySize];
  encode_i32(b, e.offset);
  e.key.encode(b + 4);
  return f.write(b, sizeof b) ? RC_OK : RC_IO;
}

// One record at the data position; 2 (the object and the position unchanged)
// at the end of the file or at a torn last record.
template <class T>
int ReferenceRecordFile<T>::read_record(File& f, Record* r) {
  uint8_t b[kRecordSize];
  long at = f.tell();
  if (at < kMagicSize || at > INT32_MAX) return RC_NONE;
  std::size_t got = f.read(b, sizeof b);
  if (got != sizeof b) {
    if (got != 0) f.seek(at);
    return RC_NONE;
  }
  T::decode(b, *r);
  r->stored = 1;
  r->file_offset = static_cast<int32_t>(at);
  T::remember_key(*r);
  return RC_OK;
}

template <class T>
int ReferenceRecordFile<T>::write_record(File& f, Record* r) {
  uint8_t b[kRecordSize];
  long at = f.tell();
  if (at < kMagicSize || at > INT32_MAX) return RC_IO;
  T::encode(*r, b);
  if (!f.write(b, sizeof b)) return RC_IO;
  r->stored = 1;
  r->file_offset = static_cast<int32_t>(at);
  T::remember_key(*r);
  return RC_OK;
}

// Binary search of the index.  Returns the entry's place in the file (its
// offset there, never 0) with `e` filled and the index position after it, or
// 0 when the key is absent, with the index position as it was.  When lo has
// passed hi one more probe is made at lo; in a sorted index it never matches.
template <class T>
long ReferenceRecordFile<T>::search(File& index, const Key& key, Entry* e) {
  long start = index.tell();
  long n = count(index, kEntrySize);
  if (n == 0) {
    index.seek(kMagicSize);
    return 0;
  }
  long lo = 0;
  long hi = n - 1;
  long mid = hi / 2;
  bool probed = false;
  for (;;) {
    long place = kMagicSize + mid * kEntrySize;
    if (index.seek(place) && read_entry(index, e) == RC_OK) {
      probed = true;
      if (reference_key_compare(e->key, key) == 0) return place;
    }
    if (lo > hi || !probed) {
      index.seek(start);
      return 0;
    }
    if (reference_key_compare(e->key, key) < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
    mid = lo + (hi - lo) / 2;
  }
}

// One pass of a two-way bubble sort over the index on disk: a forward sweep
// carries a too-great entry to its place, a backward sweep a too-small one, so
// an index sorted but for one entry is sorted after one pass.  Only a greater
// key swaps, so equal keys keep their order.  Afterwards the index position
// stands after the entry that was last read or written before the pass,
// wherever it has moved.  Returns 1 if it swapped, 0 if not, kPassFailed if
// the index could not be read or written.
template <class T>
int ReferenceRecordFile<T>::sort_pass(File& index) {
  long start = index.tell();
  Entry current;
  if (start > kMagicSize && index.seek(start - kEntrySize)) read_entry(index, &current);
  long n = count(index, kEntrySize);
  if (n < 2) {
    index.seek(start);
    return 0;
  }
  bool swapped = false;
  Entry a;
  Entry b;
  if (!index.seek(kMagicSize) || read_entry(index, &a) != RC_OK) return kPassFailed;
  for (long j = 1; j < n; ++j) {
    if (read_entry(index, &b) != RC_OK) return kPassFailed;
    if (reference_key_compare(a.key, b.key) > 0) {
      if (!index.seek(kMagicSize + (j - 1) * kEntrySize) || write_entry(index, b) != RC_OK ||
          write_entry(index, a) != RC_OK) {
        return kPassFailed;
      }
      swapped = true;
    } else {
      a = b;
    }
  }
  // b now carries the smallest entry seen so far from the end.
  if (!index.seek(kMagicSize + (n - 1) * kEntrySize) || read_entry(index, &b) != RC_OK) {
    return kPassFailed;
  }
  for (long j = n - 1; j >= 1; --j) {
    long place = kMagicSize + (j - 1) * kEntrySize;
    if (!index.seek(place) || read_entry(index, &a) != RC_OK) return kPassFailed;
    if (reference_key_compare(a.key, b.key) > 0) {
      if (!index.seek(place) || write_entry(index, b) != RC_OK || write_entry(index, a) != RC_OK) {
        return kPassFailed;
      }
      swapped = true;
    } else {
      b = a;
    }
  }
  if (start > kMagicSize) {
    Entry found;
    index.seek(kMagicSize);
    search(index, current.key, &found);
  } else {
    index.seek(start);
  }
  return swapped ? 1 : 0;
}

template <class T>
int ReferenceRecordFile<T>::open(const char* dir) {
  close();
  forget_walks();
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
  return RC_OK;
}

template <class T>
int ReferenceRecordFile<T>::create(const char* dir) {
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
int ReferenceRecordFile<T>::sync() {
  if (!is_open()) return RC_IO;
  bool ok = data_.flush();
  ok = index_.flush() && ok;
  return ok ? RC_OK : RC_IO;
}

// Closing writes back what the file layer still holds, so a full disk may
// show only here: that is a failure of the table, not a success.
template <class T>
int ReferenceRecordFile<T>::close() {
  forget_walks();
  bool ok = !data_.is_open() || data_.close();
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
int ReferenceRecordFile<T>::pack(const char* dir) {
  char data_name[kPathSize];
  char index_name[kPathSize];
  char temp_name[kPathSize];
  if (!recordfile_path(data_name, dir, T::kDataName) ||
      !recordfile_path(index_name, dir, T::kIndexName) ||
      !recordfile_path(temp_name, dir, T::kTempName)) {
    return RC_IO;
  }
  File data;
  if (!data.open(data_name, FileMode::kRead)) return RC_IO;
  if (!recordfile_magic_ok(data, T::kDataMagic)) return RC_MAGIC;
  File scratch;
  if (!file_create_scratch(scratch, temp_name)) return RC_IO;
  Record* r = new (std::nothrow) Record{};
  if (r == nullptr) {
    scratch.close();
    file_remove(temp_name);
    return RC_NOMEM;
  }

  bool ok = scratch.write(T::kDataMagic, kMagicSize);
  while (ok && read_record(data, r) == RC_OK) {
    if ((r->flags & 1) == 0) ok = write_record(scratch, r) == RC_OK;
  }
  // A read that stopped before the last whole record failed; it is not the end.
  ok = ok && data.tell() == kMagicSize + count(data, kRecordSize) * kRecordSize;
  ok = ok && scratch.sync();
  ok = scratch.close() && ok;
  data.close();
  ok = ok && (file_remove(index_name) || !file_exists(index_name));
  ok = ok && file_rename(temp_name, data_name);
  int rc = ok ? build_index(data_name, index_name, temp_name, r) : RC_IO;
  if (!ok) file_remove(temp_name);
  delete r;
  return rc;
}

// The index of a freshly packed data file: one entry per record in data
// order, then sort passes until one swaps nothing.
template <class T>
int ReferenceRecordFile<T>::build_index(const char* data_name, const char* index_name, const char* temp_name,
                               Record* r) {
  File data;
  if (!data.open(data_name, FileMode::kRead) || !data.seek(kMagicSize)) return RC_IO;
  File index;
  if (!file_create_scratch(index, temp_name)) return RC_IO;
  bool ok = index.write(T::kIndexMagic, kMagicSize);
  long n = 0;
  for (long at = data.tell(); ok && read_record(data, r) == RC_OK; at = data.tell(), ++n) {
    ok = write_entry(index, Entry{static_cast<int32_t>(at), T::key(*r)}) == RC_OK;
  }
  ok = ok && data.tell() == kMagicSize + count(data, kRecordSize) * kRecordSize;
  // A two-way bubble sort settles within about n / 2 passes; passes beyond n
  // mean the writes do not reach the file.
  for (long passes = 0; ok; ++passes) {
    int swapped = sort_pass(index);
    if (swapped == 0) break;
    ok = swapped > 0 && passes <= n;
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
int ReferenceRecordFile<T>::insert(Record* r, bool sort) {
  if (!is_open()) return RC_IO;
  Key key = T::key(*r);
  Entry e;
  long before = index_.tell();
  if (search(index_, key, &e) != 0) {
    index_.seek(before);  // a refused insert leaves the walks where they were
    return RC_DUPLICATE;
  }
  key_walk_ = -1;
  // New records go after the last whole record, over a torn one if the file ends inside it.
  long data_end = kMagicSize + count(data_, kRecordSize) * kRecordSize;
  long index_end = kMagicSize + count(index_, kEntrySize) * kEntrySize;
  if (data_end > INT32_MAX || !data_.seek(data_end) || !index_.seek(index_end)) return RC_IO;
  if (write_record(data_, r) != RC_OK) return RC_IO;
  if (write_entry(index_, Entry{static_cast<int32_t>(data_end), key}) != RC_OK) return RC_INDEX;
  if (sort && sort_pass(index_) == kPassFailed) return RC_INDEX;
  return RC_OK;
}

// Rewrites the record at the place its index entry gives.  A changed key is
// refused with 8 when another record holds it already (nothing is written
// and the cursors stay), else written into the entry and sorted into place.
template <class T>
int ReferenceRecordFile<T>::update(Record* r) {
  if (!is_open()) return RC_IO;
  const Key saved = T::saved_key(*r);
  long place = 0;
  int rc = update_record(r, &place);
  mend_cursors(saved, place);
  return rc;
}

// The update itself; `place` receives where the search for the saved key
// found its entry (0: nowhere).
template <class T>
int ReferenceRecordFile<T>::update_record(Record* r, long* place_out) {
  long before = index_.tell();
  Entry e;
  long place = search(index_, T::saved_key(*r), &e);
  *place_out = place;
  if (place == 0) return RC_INDEX;
  Key key = T::key(*r);
  bool rekeyed = reference_key_compare(e.key, key) != 0;
  if (rekeyed) {
    Entry other;
    if (search(index_, key, &other) != 0) {
      index_.seek(before);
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
  if (write_record(data_, r) != RC_OK) return RC_IO;
  if (!rekeyed) return RC_OK;
  key_walk_ = -1;
  e.key = key;
  if (!index_.seek(place) || write_entry(index_, e) != RC_OK) return RC_INDEX;
  if (sort_pass(index_) == kPassFailed) return RC_INDEX;
  return RC_OK;
}

// A walk that re-finds the record it stands on by that record's key (an
// update of it, or a find of its name) goes on from there.  Where the files
// are sound the search lands on the walk's own entry and record and nothing
// changes; where two records share a key, or a record's key is not its
// entry's, it would land elsewhere and the walk would go back or skip: the
// walk then goes on from its own place instead, so that it ends.
template <class T>
void ReferenceRecordFile<T>::mend_cursors(const Key& key, long place) {
  if (key_walk_ >= 0 && place != key_walk_ && reference_key_compare(key, key_walk_key_) == 0) {
    index_.seek(key_walk_ + kEntrySize);
  }
  if (file_walk_ >= 0 && reference_key_compare(key, file_walk_key_) == 0 &&
      data_.tell() != file_walk_ + kRecordSize) {
    data_.seek(file_walk_ + kRecordSize);
  }
}

// first, next, prev and last: the cursor of the order moves to its target,
// then one record is read (through the entry found there in key order).
template <class T>
int ReferenceRecordFile<T>::walk(Record* r, int order, Step step) {
  if (order != FILE_ORDER && order != KEY_ORDER) return RC_ORDER;
  const bool keyed = order == KEY_ORDER;
  File& f = keyed ? index_ : data_;
  const long unit = keyed ? kEntrySize : kRecordSize;
  long at = f.tell();
  if (at < 0) return RC_NONE;
  switch (step) {
    case Step::kFirst:
      at = kMagicSize;
      break;
    case Step::kNext:
      break;
    case Step::kPrev:
      at -= 2 * unit;
      break;
    case Step::kLast:
      at = kMagicSize + (count(f, unit) - 1) * unit;
      break;
  }
  long& walk_place = keyed ? key_walk_ : file_walk_;
  walk_place = -1;
  if (at < kMagicSize || !f.seek(at)) return RC_NONE;
  int rc = RC_NONE;
  if (!keyed) {
    rc = read_record(data_, r);
  } else {
    Entry e;
    if (read_entry(index_, &e) != RC_OK) return RC_NONE;
    rc = read_at(e.offset, r);
  }
  if (rc == RC_OK) {
    walk_place = keyed ? at : r->file_offset;
    (keyed ? key_walk_key_ : file_walk_key_) = T::key(*r);
  }
  return rc;
}

// Reads the record an index entry points to; an offset that is not the start
// of a whole record gives 2 and leaves the data position unchanged.
template <class T>
int ReferenceRecordFile<T>::read_at(int32_t offset, Record* r) {
  if (offset < kMagicSize || (offset - kMagicSize) % kRecordSize != 0) return RC_NONE;
  long here = data_.tell();
  if (!data_.seek(offset)) return RC_NONE;
  int rc = read_record(data_, r);
  if (rc != RC_OK) data_.seek(here);
  return rc;
}

template <class T>
int ReferenceRecordFile<T>::find(Record* r, const Key& key) {
  Entry e;
  long place = search(index_, key, &e);
  int rc = place == 0 ? RC_NONE : read_at(e.offset, r);
  mend_cursors(key, place);
  return rc;
}

// Flips the deleted bit and rewrites the record in place; the index keeps
// its entry until the next pack.  A failed write leaves the object as it was.
template <class T>
int ReferenceRecordFile<T>::remove(Record* r) {
  if (r->file_offset == 0) return RC_NONE;
  // The record keeps the key its entry has: a key changed in the object
  // since the record was read reaches the file only through an update.
  Record image = *r;
  T::recall_key(image);
  image.flags ^= 1;
  if (!data_.seek(r->file_offset) || write_record(data_, &image) != RC_OK) return RC_IO;
  r->flags = image.flags;
  r->stored = 1;
  return RC_OK;
}

template <class T>
bool ReferenceRecordFile<T>::last_key(Key* out) {
  long here = index_.tell();
  long n = count(index_, kEntrySize);
  if (here < 0 || n == 0) return false;
  Entry e;
  bool ok = index_.seek(kMagicSize + (n - 1) * kEntrySize) && read_entry(index_, &e) == RC_OK;
  index_.seek(here);
  if (ok) *out = e.key;
  return ok;
}

template <class T>
bool ReferenceRecordFile<T>::consistent() {
  if (!is_open()) return false;
  long index_at = index_.tell();
  long data_at = data_.tell();
  long records = count(data_, kRecordSize);
  long entries = count(index_, kEntrySize);
  bool ok = records == entries && data_.size() == kMagicSize + records * kRecordSize &&
            index_.size() == kMagicSize + entries * kEntrySize;
  std::vector<bool> seen(ok ? static_cast<std::size_t>(records) : 0, false);
  Entry prev;
  Entry e;
  Record r{};
  for (long i = 0; ok && i < entries; ++i) {
    ok = index_.seek(kMagicSize + i * kEntrySize) && read_entry(index_, &e) == RC_OK &&
         (i == 0 || reference_key_compare(prev.key, e.key) < 0) && e.offset >= kMagicSize &&
         (e.offset - kMagicSize) % kRecordSize == 0 && e.offset < data_.size();
    if (!ok) break;
    auto k = static_cast<std::size_t>((e.offset - kMagicSize) / kRecordSize);
    ok = !seen[k] && data_.seek(e.offset) && read_record(data_, &r) == RC_OK &&
         reference_key_compare(T::key(r), e.key) == 0;
    seen[k] = true;
    prev = e;
  }
  index_.seek(index_at);
  data_.seek(data_at);
  return ok;
}

template <class T>
template <class Visit>
bool ReferenceRecordFile<T>::each_if_sound(Visit&& visit) {
  if (!consistent()) return false;
  long index_at = index_.tell();
  long data_at = data_.tell();
  long entries = count(index_, kEntrySize);
  Entry e;
  Record r{};
  bool ok = true;
  for (long i = 0; ok && i < entries; ++i) {
    ok = index_.seek(kMagicSize + i * kEntrySize) && read_entry(index_, &e) == RC_OK &&
         data_.seek(e.offset) && read_record(data_, &r) == RC_OK;
    if (ok) visit(static_cast<const Record&>(r));
  }
  index_.seek(index_at);
  data_.seek(data_at);
  return ok;
}

template <class T>
template <class Visit>
bool ReferenceRecordFile<T>::each_placed_if_sound(Visit&& visit) {
  if (!consistent()) return false;
  long index_at = index_.tell();
  long data_at = data_.tell();
  long entries = count(index_, kEntrySize);
  // The entry that points at each record (a sound pair has one), then the
  // records in file order.
  std::vector<long> place_of(static_cast<std::size_t>(entries), -1);
  Record r{};
  Entry e;
  bool ok = true;
  for (long i = 0; ok && i < entries; ++i) {
    ok = index_.seek(kMagicSize + i * kEntrySize) && read_entry(index_, &e) == RC_OK;
    if (ok) place_of[static_cast<std::size_t>((e.offset - kMagicSize) / kRecordSize)] = i;
  }
  for (long j = 0; ok && j < entries; ++j) {
    long place = place_of[static_cast<std::size_t>(j)];
    ok = place >= 0 && data_.seek(kMagicSize + j * kRecordSize) && read_record(data_, &r) == RC_OK;
    if (ok) visit(static_cast<const Record&>(r), place);
  }
  index_.seek(index_at);
  data_.seek(data_at);
  return ok;
}
