// Test support: byte-level checks of table pairs.
#include "support/table_check.h"

#include <cstdint>
#include <cstring>
#include <set>

#include "support/testfs.h"
#include "util/coding.h"
#include "util/name.h"

namespace {

// Checks a table's data and index files against each other as raw bytes, and lists the keys held
// in a data file. layout_of() supplies the magics and sizes, and the key helpers use the key size
// to tell numbers from names. table_problem() returns the first problem it meets, going from
// presence through magics and sizes to the single entries, so each step can rely on the ones
// before it.
struct Layout {
  const char* data_magic;
  const char* index_magic;
  long record;
  long key;  // bytes of the key, at offset 1 of a record and 4 of an entry
};

// Any name other than "empire" and "planet" gets the layout of fleets, the one table with a 4-byte
// numeric key.
Layout layout_of(const std::string& table) {
  if (table == "empire") return {"CRV100E", "CRV100e", 33, 16};
  if (table == "planet") return {"CRV100P", "CRV100p", 44, 16};
  return {"CRV100F", "CRV100f", 59, 4};
}

// Names compare up to their zero byte (at most 15 bytes) with A-Z folded;
// numbers as signed 32-bit integers.
int compare_keys(const uint8_t* a, const uint8_t* b, long size) {
  if (size == 4) {
    int32_t x = decode_i32(a);
    int32_t y = decode_i32(b);
    // Compared rather than subtracted, since the difference of two 32-bit keys can overflow.
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  char x[NAME_SIZE];
  char y[NAME_SIZE];
  // The stored bytes need not contain a zero byte, so copies are terminated before they are
  // compared as strings.
  std::memcpy(x, a, NAME_SIZE);
  std::memcpy(y, b, NAME_SIZE);
  name_terminate(x);
  name_terminate(y);
  return name_compare(x, y);
}

std::string key_text(const uint8_t* p, long size) {
  if (size == 4) return std::to_string(decode_i32(p));
  char x[NAME_SIZE];
  std::memcpy(x, p, NAME_SIZE);
  name_terminate(x);
  return x;
}

}  // namespace

std::string table_problem(const std::string& dir, const std::string& table, bool packed) {
  const Layout l = layout_of(table);
  const std::string data_name = dir + table + ".data";
  const std::string index_name = dir + table + ".index";
  if (!file_present(data_name)) return data_name + " missing";
  if (!file_present(index_name)) return index_name + " missing";
  std::string data = read_file(data_name);
  std::string index = read_file(index_name);
  // An entry is a 4-byte offset followed by the key: 20 bytes for names, 8 for fleets.
  const long entry = 4 + l.key;
  // The eight bytes are the seven letters of the magic and its terminating zero.
  if (data.size() < 8 || data.compare(0, 8, std::string(l.data_magic, 8)) != 0) {
    return table + ": wrong data magic";
  }
  if (index.size() < 8 || index.compare(0, 8, std::string(l.index_magic, 8)) != 0) {
    return table + ": wrong index magic";
  }
  // The size is known to be at least 8 here, so the unsigned subtraction cannot wrap. Two empire
  // records make 8 + 2 * 33 = 74 bytes.
  if ((data.size() - 8) % l.record != 0) return table + ": data file ends inside a record";
  if ((index.size() - 8) % entry != 0) return table + ": index ends inside an entry";
  long records = static_cast<long>(data.size() - 8) / l.record;
  long entries = static_cast<long>(index.size() - 8) / entry;
  if (records != entries) {
    return table + ": " + std::to_string(records) + " records but " + std::to_string(entries) +
           " entries";
  }
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  const auto* x = reinterpret_cast<const uint8_t*>(index.data());
  std::set<int32_t> offsets;
  for (long i = 0; i < entries; ++i) {
    const uint8_t* e = x + 8 + i * entry;
    int32_t off = decode_i32(e);
    std::string where = table + " entry " + std::to_string(i);
    // Planet records start at 8, 52, 96 and so on. This must come before d + off is read; as the
    // file holds whole records, a start inside it means the full record is there.
    if (off < 8 || (off - 8) % l.record != 0 || off >= static_cast<long>(data.size())) {
      return where + " points outside the records";
    }
    // Since the counts are equal and each offset is valid, no repeats means that every record has
    // exactly one entry.
    if (!offsets.insert(off).second) return where + ": a second entry for one record";
    if (compare_keys(e + 4, d + off + 1, l.key) != 0) return where + ": key differs from record";
    // Compares with the key of the entry before; equal neighbours are accepted.
    if (i > 0 && compare_keys(e + 4 - entry, e + 4, l.key) > 0) return where + ": out of order";
    if (packed && (d[off] & 1) != 0) return where + ": deleted record left after the pack";
  }
  return "";
}

std::vector<std::string> table_keys(const std::string& bytes, const std::string& table,
                                    bool live_only) {
  const Layout l = layout_of(table);
  std::vector<std::string> keys;
  if (bytes.size() < 8 || bytes.compare(0, 8, std::string(l.data_magic, 8)) != 0) return keys;
  const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
  // Stops at the first incomplete record: 80 bytes of empire data give the records at 8 and 41,
  // and the one at 74 is cut off.
  for (std::size_t at = 8; at + static_cast<std::size_t>(l.record) <= bytes.size();
       at += static_cast<std::size_t>(l.record)) {
    if (live_only && (d[at] & 1) != 0) continue;
    keys.push_back(key_text(d + at + 1, l.key));
  }
  return keys;
}
