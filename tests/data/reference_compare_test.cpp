// The tables of the program against the reference: the indexed record files
// as first written (tests/data/reference/), which work on the two files one
// entry or record at a time.  Random sequences of inserts (sorted and not),
// updates with and without a change of key, deletes, walks in both orders and
// directions, walks that update under their cursor, finds, checks of a
// pair's soundness, sync points, reopens and packs run through both, from
// empty pairs and from pairs damaged at random (keys twice, entries out of
// order, dropped, doubled or pointing anywhere, names without their zero
// byte, files ending inside a record or an entry).  After every step the
// result codes, the record objects and both files must be the same byte for
// byte.  Some sequences also read records at their offsets and write them
// (one at a time, in long runs, and two read before both are written, with
// records renamed in the data file behind their entries), find the record
// they hold, and find the keys a walk has just read.  Others insert runs of
// keys the table does not hold without a search (insert_new), some with a
// write of the run failing or no memory for its waiting entries, and often
// let the next operation of any kind meet those entries still waiting.
// CORVANTH_COMPARE_SEQUENCES sets the
// number of sequences per table (default 60).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "data/record_file.h"
#include "data/record_layouts.h"
#include "data/reference/record_file_reference.h"
#include "support/fault_switch.h"
#include "support/nomem.h"
#include "support/testfs.h"

namespace {

template <class T>
class ReferenceCompareTest : public ::testing::Test {};
using Layouts = ::testing::Types<EmpireTable, PlanetTable, FleetTable>;
TYPED_TEST_SUITE(ReferenceCompareTest, Layouts);

long sequences() {
  const char* setting = std::getenv("CORVANTH_COMPARE_SEQUENCES");
  long n = setting != nullptr ? std::atol(setting) : 0;
  return n > 0 ? n : 60;
}

template <class T>
struct Sequence {
  using Record = typename T::Record;
  using Key = typename T::Key;
  static constexpr long kRecord = T::kRecordSize;
  static constexpr long kKey = Key::kSize;
  static constexpr long kEntry = 4 + kKey;

  explicit Sequence(unsigned seed) : draw(seed) {}

  std::mt19937 draw;
  TempDir fast_dir;
  TempDir ref_dir;
  RecordFile<T> fast;
  ReferenceRecordFile<T> ref;
  Record fast_rec{};
  Record ref_rec{};
  std::string trace;
  // Wide sequences draw from thousands of keys, start from hundreds of
  // records (or none) and insert at every other step, so that the sorted
  // index in memory spans several blocks, fills them and splits them, and
  // inserts, changes of key and searches cross their edges.
  bool wide = false;
  // Sequences that also read records by their offset and then write or find
  // them, find runs of ascending keys, and find what a walk has just read.
  bool near = false;
  // Sequences that ask after every step whether the pair is sound and visit
  // its records in key order: the verdict the table keeps must be the one a
  // fresh check of the files gives, whatever the step changed.
  bool ask_sound = false;
  std::vector<int32_t> offsets_seen;
  // Sequences that also insert runs of new keys through insert_new; the keys
  // of such runs since the files were last compared.
  bool bulk = false;
  std::vector<Key> fresh_keys;
  // Sequences that start from an index of a hundred kilobytes or more (keys
  // drawn as in wide ones, each once), read at the open in runs of 64 KiB,
  // damaged or not, often at an entry cut by the end of a run or next to one.
  bool long_start = false;
  static constexpr long kRun = 65536;

  long pick(long n) { return static_cast<long>(draw() % static_cast<unsigned long>(n)); }

  // A key's bytes as they stand in a record and an entry: a name of a few
  // letters in either case, sometimes without its zero byte; a small number.
  std::string key_bytes() {
    std::string k(static_cast<std::size_t>(kKey), '\0');
    if (kKey == 4) {
      auto v = static_cast<int32_t>(long_start ? pick(400000) - 50 : (wide ? pick(3000) - 50 : pick(40) - 5));
      encode_i32(reinterpret_cast<uint8_t*>(k.data()), v);
      return k;
    }
    k[0] = static_cast<char>(pick(2) == 0 ? 'K' : 'k');
    k[1] = static_cast<char>('0' + pick(6));
    k[2] = static_cast<char>(pick(2) == 0 ? 'a' + pick(4) : 'A' + pick(4));
    if (wide || long_start) {
      k[2] = static_cast<char>(pick(2) == 0 ? 'a' + pick(26) : 'A' + pick(26));
      k[3] = static_cast<char>(pick(2) == 0 ? 'a' + pick(26) : 'A' + pick(26));
    }
    if (long_start) k[4] = static_cast<char>(pick(2) == 0 ? 'a' + pick(26) : 'A' + pick(26));
    // (Rarely in wide sequences: one such name in the index keeps it off the blocks.)
    if (pick(long_start ? 200000 : (wide ? 3000 : 30)) == 0) {
      for (std::size_t i = 3; i < k.size(); ++i) k[i] = static_cast<char>('a' + pick(26));
    } else if (pick(4) == 0) {
      k[long_start ? 5 : 4] = static_cast<char>(1 + pick(255));  // bytes after the zero carry no meaning
    }
    return k;
  }

  std::string record_bytes() {
    std::string b(static_cast<std::size_t>(kRecord), '\0');
    for (char& c : b) c = static_cast<char>(pick(4) == 0 ? pick(256) : 0);
    b[0] = static_cast<char>(pick(5) == 0 ? 1 : (pick(9) == 0 ? 0x80 : 0));
    b.replace(1, static_cast<std::size_t>(kKey), key_bytes());
    return b;
  }

  // The same starting pair in both directories: empty, or records with an
  // index made from them in key order and then damaged.
  void write_start() {
    std::string data(T::kDataMagic, 8);
    std::string index(T::kIndexMagic, 8);
    if (long_start || pick(4) != 0) {
      long n = long_start ? kRun / kEntry + pick(kRun / kEntry / 2) : (wide ? 300 + pick(500) : pick(30));
      std::vector<std::pair<std::string, std::string>> entries;  // key, entry bytes
      // Wide and long starts hold each key once, so that their index is sorted.
      auto less = [](const Key& a, const Key& b) { return key_compare(a, b) < 0; };
      std::set<Key, decltype(less)> keys(less);
      for (long k = 0; k < n; ++k) {
        std::string r = record_bytes();
        if ((wide || long_start) && !keys.insert(Key::decode(reinterpret_cast<const uint8_t*>(r.data() + 1))).second) continue;
        uint8_t at[4];
        encode_i32(at, static_cast<int32_t>(data.size()));
        entries.push_back({r.substr(1, static_cast<std::size_t>(kKey)),
                           std::string(reinterpret_cast<char*>(at), 4) + r.substr(1, kKey)});
        data += r;
      }
      std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return key_compare(Key::decode(reinterpret_cast<const uint8_t*>(a.first.data())),
                           Key::decode(reinterpret_cast<const uint8_t*>(b.first.data()))) < 0;
      });
      for (const auto& e : entries) index += e.second;
      for (long d = long_start ? pick(3) : (pick(3) == 0 ? pick(4) : 0); d > 0; --d) damage(&data, &index);
    }
    for (const TempDir* dir : {&fast_dir, &ref_dir}) {
      write_file(dir->file(T::kDataName), data);
      write_file(dir->file(T::kIndexName), index);
    }
  }

  // An entry of the `entries` of an index to damage: any, or in a long
  // start often one cut by the end of a run or next to it.
  long spot(long entries) {
    if (!long_start || pick(2) == 0) return pick(entries);
    const long edges = (8 + entries * kEntry) / kRun;
    if (edges == 0) return pick(entries);
    const long i = (kRun * (1 + pick(edges)) - 8) / kEntry + pick(3) - 1;
    return std::clamp(i, 0L, entries - 1);
  }

  void damage(std::string* data, std::string* index) {
    long entries = (static_cast<long>(index->size()) - 8) / kEntry;
    if (entries < 2) return;
    auto at = [&](long i) { return static_cast<std::size_t>(8 + i * kEntry); };
    // (Near sequences also rename records in the data file behind their entries.)
    switch (pick(near ? 7 : 6)) {
      case 0: {  // two entries swapped
        long i = spot(entries);
        long j = long_start && pick(2) == 0 ? std::min(i + 1, entries - 1) : pick(entries);
        std::string a = index->substr(at(i), kEntry);
        index->replace(at(i), kEntry, index->substr(at(j), kEntry));
        index->replace(at(j), kEntry, a);
        break;
      }
      case 1:  // an entry dropped
        index->erase(at(pick(entries)), kEntry);
        break;
      case 2:  // an entry doubled
        index->insert(at(pick(entries)), index->substr(at(pick(entries)), kEntry));
        break;
      case 3: {  // an offset anywhere
        const long size = static_cast<long>(data->size());
        const long choices[] = {size, size + kRecord, 9, 0, 8 + pick(entries) * kRecord};
        uint8_t b[4];
        encode_i32(b, static_cast<int32_t>(choices[pick(5)]));
        index->replace(at(pick(entries)), 4, reinterpret_cast<char*>(b), 4);
        break;
      }
      case 4:  // a key changed in the index
        index->replace(at(spot(entries)) + 4, kKey, key_bytes());
        break;
      case 6: {  // a record renamed in the data file
        long records = (static_cast<long>(data->size()) - 8) / kRecord;
        if (records > 0) {
          data->replace(static_cast<std::size_t>(8 + pick(records) * kRecord + 1), kKey, key_bytes());
        }
        break;
      }
      default:  // a file ending inside a record or an entry
        if (pick(2) == 0) {
          data->resize(data->size() - 1 - static_cast<std::size_t>(pick(kRecord - 1)));
        } else {
          index->resize(index->size() - 1 - static_cast<std::size_t>(pick(kEntry - 1)));
        }
        break;
    }
  }

  // What an object holds: its record image and its three bookkeeping fields.
  static std::string image(const Record& r) {
    uint8_t b[kRecord];
    T::encode(r, b);
    Record saved = r;
    T::recall_key(saved);
    uint8_t s[kRecord];
    T::encode(saved, s);
    return std::string(reinterpret_cast<char*>(b), kRecord) +
           std::string(1, static_cast<char>(r.stored)) + std::to_string(r.file_offset) + "|" +
           std::string(reinterpret_cast<char*>(s) + 1, kKey);
  }

  // Changes the held objects alike: their key, or bytes other than the key.
  void change(bool key) {
    uint8_t b[kRecord];
    T::encode(fast_rec, b);
    if (key) {
      std::string k = key_bytes();
      std::memcpy(b + 1, k.data(), static_cast<std::size_t>(kKey));
    } else {
      for (int i = 0; i < 3; ++i)
        b[1 + kKey + pick(kRecord - 1 - kKey)] = static_cast<uint8_t>(pick(256));
    }
    T::decode(b, fast_rec);
    T::decode(b, ref_rec);
  }

  // Changes the letter case of the held objects' first key letter, if it
  // has one: other bytes, the same key.
  void recase() {
    uint8_t b[kRecord];
    T::encode(fast_rec, b);
    if (kKey == 16 && std::isalpha(b[1]) != 0) b[1] ^= 0x20;
    T::decode(b, fast_rec);
    T::decode(b, ref_rec);
  }

  // Runs one operation through both; false once they disagree.
  template <class Op>
  bool both(const char* what, Op op) {
    trace += std::string(" ") + what;
    int a = op(fast, fast_rec);
    int b = op(ref, ref_rec);
    EXPECT_EQ(a, b) << trace;
    EXPECT_EQ(image(fast_rec), image(ref_rec)) << trace;
    return a == b && image(fast_rec) == image(ref_rec);
  }

  // A run of keys the index holds neither in its file as last compared nor
  // since, each inserted through insert_new (the reference's plain insert).
  // Sometimes room is asked for first, one insert's record or entry write
  // fails, or the fast table finds no memory to grow its waiting entries.
  bool new_key_run() {
    auto less = [](const Key& a, const Key& b) { return key_compare(a, b) < 0; };
    std::set<Key, decltype(less)> held(fresh_keys.begin(), fresh_keys.end(), less);
    std::string index = read_file(fast_dir.file(T::kIndexName));
    for (std::size_t at = 8; at + kEntry <= index.size(); at += kEntry) {
      held.insert(Key::decode(reinterpret_cast<const uint8_t*>(index.data() + at + 4)));
    }
    const long m = wide ? 10 + pick(60) : 1 + pick(8);
    const long strike = pick(4) == 0 ? pick(m) : -1;
    const long nth = 1 + pick(2);  // the record's write, or the entry's
    const bool starving = pick(5) == 0;
    if (pick(3) == 0) {
      long room = pick(2) == 0 ? m : pick(m + 1);
      if (!both("expect-new", [&](auto& t, Record&) { return t.expect_new(room) ? 1 : 0; })) return false;
    }
    for (long j = 0; j < m; ++j) {
      Record probe{};
      Key key{};
      std::string k;
      for (int tries = 0; tries < 40; ++tries) {
        k = key_bytes();
        uint8_t b[kRecord] = {};
        std::memcpy(b + 1, k.data(), static_cast<std::size_t>(kKey));
        T::decode(b, probe);
        key = T::key(probe);
        if (held.count(key) == 0) break;
      }
      if (held.count(key) != 0) return true;
      held.insert(key);
      fresh_keys.push_back(key);
      const bool fail = j == strike;
      const bool starve = starving && pick(3) == 0;
      bool ok = both(fail ? "insert-new-failing" : (starve ? "insert-new-starved" : "insert-new"),
                     [&](auto& t, Record& r) {
                       r = probe;
                       if (fail) file_fault_set(nth);
                       int rc = 0;
                       if constexpr (std::is_same_v<std::decay_t<decltype(t)>, RecordFile<T>>) {
                         NomemGuard guard(starve ? 1 : 0);
                         rc = t.insert_new(&r);
                       } else {
                         rc = t.insert_new(&r);
                       }
                       file_fault_set(0);
                       return rc;
                     });
      if (!ok) return false;
    }
    return true;
  }

  bool same_files() {
    bool ok = true;
    for (const char* name : {T::kDataName, T::kIndexName}) {
      std::string a = file_present(fast_dir.file(name)) ? read_file(fast_dir.file(name)) : "-";
      std::string b = file_present(ref_dir.file(name)) ? read_file(ref_dir.file(name)) : "-";
      EXPECT_EQ(a, b) << name << " after" << trace;
      ok = ok && a == b;
    }
    return ok;
  }

  int reopen() {
    int a = fast.close();
    int b = ref.close();
    EXPECT_EQ(a, b) << trace;
    a = fast.open(fast_dir.prefix().c_str());
    b = ref.open(ref_dir.prefix().c_str());
    EXPECT_EQ(a, b) << trace;
    return a;
  }

  bool same_sound_visits() {
    bool ok = both("consistent", [](auto& t, Record&) { return t.consistent() ? 1 : 0; });
    std::string visits[2];
    int side = 0;
    ok = ok && both("each-if-sound", [&](auto& t, Record&) {
      std::string& v = visits[side++];
      return t.each_if_sound([&v](const Record& r) { v += image(r); }) ? 1 : 0;
    });
    EXPECT_EQ(visits[0], visits[1]) << trace;
    // The visits in file order, each record put at its place, are the same
    // visits; on a pair that is not sound there are none.
    std::vector<std::string> placed;
    bool placed_ok = fast.each_placed_if_sound([&placed](const Record& r, long place) {
      if (place >= static_cast<long>(placed.size())) placed.resize(static_cast<std::size_t>(place) + 1);
      placed[static_cast<std::size_t>(place)] += image(r);
    });
    std::string in_key_order;
    for (const std::string& one : placed) in_key_order += one;
    EXPECT_EQ(placed_ok, fast.consistent()) << trace;
    EXPECT_EQ(in_key_order, placed_ok ? visits[1] : std::string()) << trace;
    return ok && visits[0] == visits[1];
  }

  void run(int steps) {
    write_start();
    if (reopen() != RC_OK) return;
    for (int step = 0; step < steps; ++step) {
      bool ok = true;
      int op = static_cast<int>(pick(near ? 23 : 17));
      if (wide && pick(2) == 0) op = 1;  // growing: blocks fill and split
      if (bulk && pick(4) == 0) op = 23;
      switch (op) {
        case 0:
          ok = both("clear", [](auto&, Record& r) {
            r = Record{};
            return 0;
          });
          break;
        case 1:
        case 2: {
          std::string k = key_bytes();
          bool sort = pick(6) != 0;
          ok = both(sort ? "insert" : "append", [&](auto& t, Record& r) {
            r = Record{};
            uint8_t b[kRecord] = {};
            std::memcpy(b + 1, k.data(), static_cast<std::size_t>(kKey));
            T::decode(b, r);
            return t.insert(&r, sort);
          });
          break;
        }
        case 3:
        case 4: {
          bool rekey = pick(3) == 0;
          change(rekey);
          ok = both(rekey ? "rekey" : "update", [](auto& t, Record& r) { return t.write(&r); });
          break;
        }
        case 5:
        case 6:
        case 7: {
          int order = static_cast<int>(pick(2));
          int move = static_cast<int>(pick(5));
          ok = both("step", [&](auto& t, Record& r) {
            return move == 0   ? t.first(&r, order)
                   : move == 3 ? t.prev(&r, order)
                   : move == 4 ? t.last(&r, order)
                               : t.next(&r, order);
          });
          break;
        }
        case 8: {
          uint8_t b[kRecord] = {};
          std::string k = key_bytes();
          std::memcpy(b + 1, k.data(), static_cast<std::size_t>(kKey));
          Record probe{};
          T::decode(b, probe);
          ok = both("find", [&](auto& t, Record& r) { return t.find(&r, T::key(probe)); });
          break;
        }
        case 9:
          ok = both("delete", [](auto& t, Record& r) { return t.remove(&r); });
          break;
        case 10: {  // a walk that updates what it stands on, as the turn's phases do
          int order = static_cast<int>(pick(2));
          ok = both("walk-update", [&](auto& t, Record& r) {
            int n = 0;
            for (int rc = t.first(&r, order); rc == RC_OK && n < 200; rc = t.next(&r, order), ++n) {
              r.flags ^= 0x40;
              t.write(&r);
            }
            return n;
          });
          break;
        }
        case 11:
          ok = both("sync", [](auto& t, Record&) { return t.sync(); });
          break;
        case 12:
          trace += " reopen";
          ok = reopen() == RC_OK;
          break;
        case 13: {
          trace += " pack";
          fast.close();
          ref.close();
          int a = fast.pack(fast_dir.prefix().c_str());
          int b = ref.pack(ref_dir.prefix().c_str());
          EXPECT_EQ(a, b) << trace;
          ok = a == b && same_files() && reopen() == RC_OK;
          break;
        }
        case 14:
          ok = both("consistent", [](auto& t, Record&) { return t.consistent() ? 1 : 0; });
          break;
        case 17:
        case 18: {  // a record read at its offset, then written, perhaps under a new key
          long records = (static_cast<long>(read_file(fast_dir.file(T::kDataName)).size()) - 8) / kRecord;
          if (records == 0) break;
          // (Only where a whole record starts: that is where a record was read.)
          long offset = 8 + pick(records) * kRecord;
          if (!offsets_seen.empty() && pick(3) == 0) {
            long seen = offsets_seen[static_cast<std::size_t>(pick(static_cast<long>(offsets_seen.size())))];
            if (seen < 8 + records * kRecord && (seen - 8) % kRecord == 0) offset = seen;
          }
          ok = both("read-at", [&](auto& t, Record& r) { return t.first_from(&r, offset); });
          if (ok && pick(4) != 0) {
            bool rekey = pick(5) == 0;
            change(rekey);
            ok = both(rekey ? "rekey-at" : "write-at", [](auto& t, Record& r) { return t.write(&r); });
          }
          break;
        }
        case 19: {  // the held record found by its key, then written
          Key key = T::key(fast_rec);
          ok = both("find-held", [&](auto& t, Record& r) { return t.find(&r, key); });
          if (ok && pick(2) == 0) {
            change(pick(6) == 0);
            ok = both("write-found", [](auto& t, Record& r) { return t.write(&r); });
          }
          break;
        }
        case 20: {  // the keys of a walk in key order found after it, ascending, some written
          std::vector<Key> keys;
          ok = both("walk-keys", [&](auto& t, Record& r) {
            keys.clear();
            int n = 0;
            for (int rc = t.first(&r, KEY_ORDER); rc == RC_OK && n < 300; rc = t.next(&r, KEY_ORDER), ++n) {
              keys.push_back(T::key(r));
            }
            return n;
          });
          for (std::size_t i = 0; ok && i < keys.size(); ++i) {
            if (pick(3) == 0) continue;
            ok = both("find-walked", [&](auto& t, Record& r) { return t.find(&r, keys[i]); });
            if (ok && pick(8) == 0) {
              change(pick(6) == 0);
              ok = both("write-walked", [](auto& t, Record& r) { return t.write(&r); });
            }
          }
          break;
        }
        case 21: {  // a run of records read at their offsets and written, as sends do
          long records = (static_cast<long>(read_file(fast_dir.file(T::kDataName)).size()) - 8) / kRecord;
          if (records == 0) break;
          for (long i = 10 + pick(60); ok && i > 0; --i) {
            long offset = 8 + pick(records) * kRecord;
            ok = both("run-read-at", [&](auto& t, Record& r) { return t.first_from(&r, offset); });
            long how = pick(12);
            if (!ok || how >= 9) continue;
            if (how == 0) {
              change(true);
            } else if (how == 1) {
              recase();
            } else {
              change(false);
            }
            ok = both("run-write-at", [](auto& t, Record& r) { return t.write(&r); });
          }
          break;
        }
        case 22: {  // two records read at their offsets, then the first written and the second
          long records = (static_cast<long>(read_file(fast_dir.file(T::kDataName)).size()) - 8) / kRecord;
          if (records == 0) break;
          long first = 8 + pick(records) * kRecord;
          long second = pick(4) == 0 ? first : 8 + pick(records) * kRecord;
          // Each read may give where its entry stands, as a lookup that walked
          // the index in key order does: that place, a wrong one or none.
          std::vector<long> walked;
          if (pick(2) == 0) {
            ok = both("walk-places", [&](auto& t, Record& r) {
              walked.clear();
              int rc = t.first(&r, KEY_ORDER);
              for (; rc == RC_OK && walked.size() < 400; rc = t.next(&r, KEY_ORDER)) {
                walked.push_back(r.file_offset);
              }
              return rc;
            });
          }
          auto place_of = [&](long offset) -> long {
            long how = pick(4);
            if (how == 0) return -1;
            if (how == 1) return pick(records + 2);
            auto at = std::find(walked.begin(), walked.end(), offset);
            return at == walked.end() ? -1 : static_cast<long>(at - walked.begin());
          };
          long first_place = place_of(first);
          long second_place = place_of(second);
          ok = ok && both("pair-read-first", [&](auto& t, Record& r) { return t.first_from(&r, first, first_place); });
          Record fast_first = fast_rec;
          Record ref_first = ref_rec;
          ok = ok && both("pair-read-second",
                          [&](auto& t, Record& r) { return t.first_from(&r, second, second_place); });
          if (!ok) break;
          std::swap(fast_first, fast_rec);
          std::swap(ref_first, ref_rec);
          change(pick(8) == 0);
          ok = both("pair-write-first", [](auto& t, Record& r) { return t.write(&r); });
          std::swap(fast_first, fast_rec);
          std::swap(ref_first, ref_rec);
          if (ok) {
            change(false);
            ok = both("pair-write-second", [](auto& t, Record& r) { return t.write(&r); });
          }
          break;
        }
        case 23:
          trace += " new-keys";
          ok = new_key_run();
          break;
        default: {
          long n = pick(2) + 1;
          ok = both("next-next", [&](auto& t, Record& r) {
            int rc = 0;
            for (long i = 0; i < n; ++i) rc = rc * 8 + t.next(&r, KEY_ORDER);
            return rc;
          });
          break;
        }
      }
      if (fast_rec.file_offset != 0) offsets_seen.push_back(fast_rec.file_offset);
      // Mostly the next operation meets the new keys still waiting.
      if (op == 23 && ok && pick(3) != 0) continue;
      fresh_keys.clear();
      if (ok && ask_sound) ok = same_sound_visits();
      // Both sync so that their files can be compared; the reference only
      // flushes what its file layer holds.
      ok = ok && fast.sync() == ref.sync() && same_files();
      if (!ok) return;
    }
    fast.close();
    ref.close();
    same_files();
  }
};

TYPED_TEST(ReferenceCompareTest, RandomSequencesLeaveTheSameFilesAsTheReference) {
  const long n = sequences();
  for (long seed = 1; seed <= n; ++seed) {
    Sequence<TypeParam> s(static_cast<unsigned>(seed));
    SCOPED_TRACE("seed " + std::to_string(seed));
    s.run(250);
    if (::testing::Test::HasFailure()) return;
  }
}

TYPED_TEST(ReferenceCompareTest, WritesAndFindsOfRecordsJustReadLeaveTheSameFiles) {
  const long n = sequences();
  for (long seed = 1; seed <= n; ++seed) {
    Sequence<TypeParam> s(static_cast<unsigned>(5000 + seed));
    s.near = true;
    s.wide = seed % 8 == 0;
    SCOPED_TRACE("near seed " + std::to_string(seed));
    s.run(s.wide ? 300 : 250);
    if (::testing::Test::HasFailure()) return;
  }
}

TYPED_TEST(ReferenceCompareTest, NewKeysInsertedWithoutASearchLeaveTheSameFiles) {
  const long n = sequences();
  for (long seed = 1; seed <= n; ++seed) {
    Sequence<TypeParam> s(static_cast<unsigned>(9000 + seed));
    s.bulk = true;
    s.near = seed % 2 == 0;
    s.wide = seed % 10 == 0;
    SCOPED_TRACE("new-keys seed " + std::to_string(seed));
    s.run(s.wide ? 100 : 120);
    if (::testing::Test::HasFailure()) return;
  }
}

TYPED_TEST(ReferenceCompareTest, LongIndexesReadInRunsAtTheOpenLeaveTheSameFiles) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    Sequence<TypeParam> s(3000 + seed);
    s.long_start = true;
    s.ask_sound = seed % 2 == 0;
    SCOPED_TRACE("long seed " + std::to_string(seed));
    s.run(12);
    if (::testing::Test::HasFailure()) return;
  }
}

TYPED_TEST(ReferenceCompareTest, WideSequencesAcrossIndexBlocksLeaveTheSameFiles) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    Sequence<TypeParam> s(1000 + seed);
    s.wide = true;
    SCOPED_TRACE("wide seed " + std::to_string(seed));
    s.run(300);
    if (::testing::Test::HasFailure()) return;
  }
}

// A key given to insert_new twice (in another letter case: the caller's
// promise broken) keeps both records and both entries, the index in key
// order with the two in the order inserted, and the pair is not sound.
TEST(InsertNewTest, KeyGivenTwiceKeepsBothEntriesAndThePairIsNotSound) {
  TempDir dir;
  RecordFile<PlanetTable> table;
  ASSERT_EQ(table.create(dir.prefix().c_str()), 0);
  ASSERT_EQ(table.open(dir.prefix().c_str()), 0);
  const char* names[] = {"Beta", "alpha", "ALPHA"};
  for (const char* name : names) {
    planet p{};
    name_set(p.name, name);
    ASSERT_EQ(table.insert_new(&p), 0) << name;
  }
  EXPECT_FALSE(table.consistent());
  ASSERT_EQ(table.close(), 0);
  std::string want(PlanetTable::kIndexMagic, 8);
  for (int k : {1, 2, 0}) {
    uint8_t e[20] = {};
    encode_i32(e, static_cast<int32_t>(8 + k * PlanetTable::kRecordSize));
    std::memcpy(e + 4, names[k], std::strlen(names[k]));
    want += std::string(reinterpret_cast<char*>(e), sizeof e);
  }
  EXPECT_EQ(read_file(dir.file(PlanetTable::kIndexName)), want);
}

}  // namespace

// The soundness check decodes only the key of each record, at kKeyAt of the
// record's image: over random images (names without their zero byte, and
// bytes after it, included) that is the key of the whole decoded record.
TYPED_TEST(ReferenceCompareTest, TheKeyAtItsPlaceInARecordIsTheDecodedRecordsKey) {
  using Record = typename TypeParam::Record;
  using Key = typename TypeParam::Key;
  std::mt19937 rng(77);
  for (int round = 0; round < 2000; ++round) {
    uint8_t image[TypeParam::kRecordSize];
    for (uint8_t& b : image) {
      // Mostly letters and zero bytes, so that names end anywhere or nowhere.
      unsigned pick = rng() % 8;
      b = pick == 0 ? 0 : (pick == 1 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>('A' + rng() % 52));
    }
    Record r{};
    TypeParam::decode(image, r);
    Key whole = TypeParam::key(r);
    Key in_place = Key::decode(image + TypeParam::kKeyAt);
    ASSERT_EQ(key_compare(whole, in_place), 0) << "round " << round;
    uint8_t a[Key::kSize];
    uint8_t b[Key::kSize];
    whole.encode(a);
    in_place.encode(b);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "round " << round;
    EXPECT_TRUE(Key::decodes_to(image + TypeParam::kKeyAt, whole)) << "round " << round;
    // Another record's key: equal only where the two compare equal.
    uint8_t other[TypeParam::kRecordSize];
    std::memcpy(other, image, sizeof other);
    other[TypeParam::kKeyAt + rng() % Key::kSize] ^= static_cast<uint8_t>(rng() % 2 == 0 ? 0x20 : 1);
    Record o{};
    TypeParam::decode(other, o);
    EXPECT_EQ(Key::decodes_to(other + TypeParam::kKeyAt, whole),
              key_compare(TypeParam::key(o), whole) == 0)
        << "round " << round;
  }
}

TYPED_TEST(ReferenceCompareTest, TheSoundnessKeptAfterEveryStepIsWhatTheFilesShow) {
  const long n = sequences();
  for (long seed = 1; seed <= n; ++seed) {
    Sequence<TypeParam> s(static_cast<unsigned>(9000 + seed));
    s.near = seed % 2 == 0;
    s.wide = seed % 5 == 0;
    s.ask_sound = true;
    s.bulk = seed % 3 == 0;  // new keys waiting, then the verdict asked
    SCOPED_TRACE("sound seed " + std::to_string(seed));
    s.run(s.wide ? 300 : 200);
    if (::testing::Test::HasFailure()) return;
  }
}
