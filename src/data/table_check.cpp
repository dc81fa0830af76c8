// The check of one table pair's files, on their bytes alone.
#include "data/table_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "util/coding.h"
#include "util/dir.h"
#include "util/name.h"
#include "util/text_quote.h"

// Reads both files of a table pair whole into memory and records what is wrong as problems plus
// summary flags, changing neither file. table_check runs a Checker, which goes through the data
// file first and collects the key of each whole record in file order. That list is then handed to
// the index check, where a record's number is its position in the list. A data file that cannot be
// read or has the wrong magic ends the check early, since index entries could not be judged
// without its records. The sizes and magics here must agree with the traits in record_layouts.h.
const TableLayout kTableLayouts[3] = {
    {"empire", "CRV100E", "CRV100e", 33, 16},
    {"planet", "CRV100P", "CRV100p", 44, 16},
    {"fleets", "CRV100F", "CRV100f", 59, 4},
};

std::string problem_line(const Problem& p) {
  return p.file + ": offset " + std::to_string(p.offset) + ": " + p.what;
}

namespace {

using Bytes = const unsigned char*;

// Holds either a number or a name; `number` tells which of the two fields counts.
struct Key {
  bool number = false;
  int32_t n = 0;
  std::string name;
  std::string text() const { return number ? std::to_string(n) : text_quoted(name); }
};

Key key_at(Bytes p, long size) {
  Key k;
  // The key's size alone decides its type: 4 bytes are a fleet number, otherwise NAME_SIZE bytes
  // of a name are read.
  if (size == 4) {
    k.number = true;
    k.n = decode_i32(p);
  } else {
    char f[NAME_SIZE];
    std::memcpy(f, p, NAME_SIZE);
    // The field on disk may lack a zero byte, and the assignment below needs one to stop at.
    name_terminate(f);
    k.name = f;
  }
  return k;
}

// Looks only at a's type, so both keys must come from the same table.
int compare(const Key& a, const Key& b) {
  if (a.number) return a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
  return name_compare(a.name.c_str(), b.name.c_str());
}

// Serves a single check. It keeps references to the directory string and the result, so both must
// outlive it.
class Checker {
 public:
  Checker(const std::string& dir, int t, TableCheck& r) : dir_(dir), l_(kTableLayouts[t]), r_(r) {}

  void table() {
    const std::string data_name = dir_ + l_.table + ".data";
    const std::string index_name = dir_ + l_.table + ".index";
    short_data_ = std::string(l_.table) + ".data";
    short_index_ = std::string(l_.table) + ".index";
    std::string data;
    if (!file_read_all(data_name.c_str(), &data)) {
      // An unreadable data file counts as damaged as well, so a caller may test data_damaged
      // alone.
      r_.unreadable = true;
      r_.data_damaged = true;
      add(data_name, 0, "cannot be read");
      return;
    }
    // The size is tested first so that memcmp never reads past a short file. The 8 bytes include
    // the magic's zero byte.
    if (data.size() < 8 || std::memcmp(data.data(), l_.data_magic, 8) != 0) {
      r_.data_damaged = true;
      add(data_name, 0,
          std::string("wrong magic (a ") + l_.table + " data file begins with " + l_.data_magic +
              " and a zero byte); its records are not checked");
      return;
    }
    const auto* d = reinterpret_cast<Bytes>(data.data());
    const long size = static_cast<long>(data.size());
    // The division drops a torn last record. A planet file of 100 bytes gives (100 - 8) / 44 = 2
    // records and whole_end 96, leaving 4 bytes to report.
    const long records = (size - 8) / l_.record;
    const long whole_end = 8 + records * l_.record;
    r_.records = records;
    if (whole_end != size) {
      r_.data_damaged = true;
      add(data_name, whole_end,
          "ends inside a record: " + std::to_string(size - whole_end) + " bytes of a " +
              std::to_string(l_.record) + "-byte record");
    }
    // Two records with one key.
    std::vector<std::pair<Key, long>> keys;
    keys.reserve(static_cast<std::size_t>(records));
    for (long k = 0; k < records; ++k) {
      long at = 8 + k * l_.record;
      // The key lies one byte into the record, behind the flags.
      keys.emplace_back(key_at(d + at + 1, l_.key), at);
    }
    // Sorts a copy, because the index check needs `keys` in file order to look records up by
    // number.
    std::vector<std::pair<Key, long>> sorted = keys;
    // Equal keys become neighbours, and a stable sort keeps them in file order, so the later
    // record is the one reported.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return compare(a.first, b.first) < 0; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (compare(sorted[i - 1].first, sorted[i].first) == 0) {
        r_.data_damaged = true;
        add(data_name, sorted[i].second,
            "a second record with the key " + sorted[i].first.text() + " (the first is at offset " +
                std::to_string(sorted[i - 1].second) + ")");
      }
    }
    // Torn tails and repeated keys do not stop the check: the index is still compared with the
    // whole records.
    index(index_name, data_name, whole_end, keys);
  }

 private:
  void add(const std::string& file, long offset, const std::string& what) {
    r_.problems.push_back({file, offset, what});
  }

  void index(const std::string& index_name, const std::string& data_name, long whole_end,
             const std::vector<std::pair<Key, long>>& keys) {
    std::string index;
    if (!file_read_all(index_name.c_str(), &index)) {
      // A missing index leaves `unreadable` unset, as that flag speaks of the data file only.
      r_.index_damaged = true;
      add(index_name, 0, "missing or unreadable (repair, or the next turn, builds it anew)");
      return;
    }
    if (index.size() < 8 || std::memcmp(index.data(), l_.index_magic, 8) != 0) {
      r_.index_damaged = true;
      add(index_name, 0,
          std::string("wrong magic (an index begins with ") + l_.index_magic +
              " and a zero byte); its entries are not checked");
      return;
    }
    const auto* x = reinterpret_cast<Bytes>(index.data());
    const long size = static_cast<long>(index.size());
    const long entry = l_.entry();
    const long entries = (size - 8) / entry;
    const long whole = 8 + entries * entry;
    if (whole != size) {
      r_.index_damaged = true;
      add(index_name, whole,
          "ends inside an entry: " + std::to_string(size - whole) + " bytes of a " +
              std::to_string(entry) + "-byte entry");
    }
    // The entry that first names each record, by the record's number.
    std::vector<long> first_entry(keys.size(), -1);
    bool have_previous = false;
    Key previous;
    for (long i = 0; i < entries; ++i) {
      const long at = 8 + i * entry;
      const int32_t off = decode_i32(x + at);
      const Key k = key_at(x + at + 4, l_.key);
      const std::string which = "entry " + std::to_string(i) + " (key " + k.text() + ")";
      // Equal neighbours are not out of order; repeated keys are reported from the data file
      // instead.
      if (have_previous && compare(previous, k) > 0) {
        r_.index_damaged = true;
        add(index_name, at, which + " is out of order: it follows the key " + previous.text());
      }
      // Moves on even after a misplaced key and before the skips below. For the keys 1, 5, 3, 4
      // only the 3 is reported, because 4 is compared with 3.
      previous = k;
      have_previous = true;
      // With 33-byte records and two of them, whole_end is 74 and the valid offsets are 8 and 41;
      // 74 fails because 74 + 33 is past the end. Passing this test is what keeps `rec` within the
      // vectors below.
      if (off < 8 || (off - 8) % l_.record != 0 || off + l_.record > whole_end) {
        r_.index_damaged = true;
        add(index_name, at,
            which + " points at offset " + std::to_string(off) +
                ", which is not the start of a whole record in " + short_data_);
        continue;
      }
      const auto rec = static_cast<std::size_t>((off - 8) / l_.record);
      // Only the first entry for a record has its key compared; later ones are reported as repeats
      // and skipped.
      if (first_entry[rec] >= 0) {
        r_.index_damaged = true;
        add(index_name, at,
            which + " is a second entry for the record at offset " + std::to_string(off) +
                " (the first is entry " + std::to_string(first_entry[rec]) + ")");
        continue;
      }
      first_entry[rec] = i;
      if (compare(k, keys[rec].first) != 0) {
        r_.index_damaged = true;
        add(index_name, at,
            which + " points at the record at offset " + std::to_string(off) + ", whose key is " +
                keys[rec].first.text());
      }
    }
    for (std::size_t rec = 0; rec < keys.size(); ++rec) {
      if (first_entry[rec] < 0) {
        r_.index_damaged = true;
        // The problem is listed at the record's place in the data file, although the index is what
        // is marked damaged. A record whose entry carries a wrong key does not count here, as it
        // has been named.
        add(data_name, keys[rec].second,
            "the record with the key " + keys[rec].first.text() + " has no entry in " + short_index_);
      }
    }
  }

  const std::string& dir_;
  const TableLayout& l_;
  // The pair's file names within the game directory (problems in one file
  // name the other so).
  std::string short_data_, short_index_;
  TableCheck& r_;
};

}  // namespace

TableCheck table_check(const std::string& dir, int t) {
  TableCheck r;
  Checker(dir, t, r).table();
  return r;
}
