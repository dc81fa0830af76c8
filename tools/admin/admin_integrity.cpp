// The integrity check of a game's tables.
#include "admin_integrity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "admin_tables.h"
#include "util/dir.h"
#include "util/coding.h"
#include "orders_text.h"
#include "util/name.h"

std::string problem_line(const Problem& p) {
  return p.file + ": offset " + std::to_string(p.offset) + ": " + p.what;
}

namespace {

using Bytes = const unsigned char*;

struct Key {
  bool number = false;
  int32_t n = 0;
  std::string name;
  std::string text() const { return number ? std::to_string(n) : orders_text_quoted(name); }
};

Key key_at(Bytes p, long size) {
  Key k;
  if (size == 4) {
    k.number = true;
    k.n = decode_i32(p);
  } else {
    k.name = field_name(p);
  }
  return k;
}

int compare(const Key& a, const Key& b) {
  if (a.number) return a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
  return name_compare(a.name.c_str(), b.name.c_str());
}

class Checker {
 public:
  Checker(const std::string& dir, IntegrityResult& r) : dir_(dir), r_(r) {}

  void table(int t) {
    const TableLayout& l = kTableLayouts[t];
    const std::string data_name = dir_ + l.table + ".data";
    const std::string index_name = dir_ + l.table + ".index";
    std::string data;
    if (!file_read_all(data_name.c_str(), &data)) {
      r_.unreadable = true;
      add(data_name, 0, "cannot be read");
      return;
    }
    if (data.size() < 8 || std::memcmp(data.data(), l.data_magic, 8) != 0) {
      r_.data_damaged[t] = true;
      add(data_name, 0,
          std::string("wrong magic (a ") + l.table + " data file begins with " + l.data_magic +
              " and a zero byte); its records are not checked");
      return;
    }
    const auto* d = reinterpret_cast<Bytes>(data.data());
    const long size = static_cast<long>(data.size());
    const long records = (size - 8) / l.record;
    const long whole_end = 8 + records * l.record;
    r_.records[t] = records;
    if (whole_end != size) {
      r_.data_damaged[t] = true;
      add(data_name, whole_end,
          "ends inside a record: " + std::to_string(size - whole_end) + " bytes of a " +
              std::to_string(l.record) + "-byte record");
    }
    // Two records with one key.
    std::vector<std::pair<Key, long>> keys;
    keys.reserve(static_cast<std::size_t>(records));
    for (long k = 0; k < records; ++k) {
      long at = 8 + k * l.record;
      keys.emplace_back(key_at(d + at + 1, l.key), at);
    }
    std::vector<std::pair<Key, long>> sorted = keys;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return compare(a.first, b.first) < 0; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
      if (compare(sorted[i - 1].first, sorted[i].first) == 0) {
        r_.data_damaged[t] = true;
        add(data_name, sorted[i].second,
            "a second record with the key " + sorted[i].first.text() + " (the first is at offset " +
                std::to_string(sorted[i - 1].second) + ")");
      }
    }
    index(t, index_name, data_name, whole_end, keys);
  }

  // Names that records give of each other: planet owners and fleet owners are
  // empires (byte for byte, as the rules compare them), home planets and fleet
  // planets are planets (found ignoring letter case, as the tables find them).
  void references(const GameTables& g, bool empires_ok, bool planets_ok, bool fleets_ok) {
    std::set<std::string> exact;
    std::map<std::string, std::string> folded;
    for (const EmpireRec& e : g.empires) {
      if (e.deleted) continue;
      exact.insert(e.name);
      folded.emplace(fold(e.name), e.name);
    }
    auto owner_problem = [&](const std::string& owner) -> std::string {
      if (exact.count(owner) != 0) return "";
      auto it = folded.find(fold(owner));
      if (it != folded.end()) {
        return "matches the empire " + orders_text_quoted(it->second) + " only in letter case";
      }
      return "is no empire of the game";
    };
    PlanetLookup planets(g.planets);
    if (empires_ok && planets_ok) {
      for (const PlanetRec& p : g.planets) {
        if (p.deleted || p.owner.empty()) continue;
        std::string why = owner_problem(p.owner);
        if (!why.empty()) {
          add(dir_ + "planet.data", p.offset,
              "planet " + orders_text_quoted(p.name) + ": its owner " + orders_text_quoted(p.owner) + " " + why);
        }
      }
      for (const EmpireRec& e : g.empires) {
        if (!e.deleted && planets.find(e.homeworld) < 0) {
          add(dir_ + "empire.data", e.offset,
              "empire " + orders_text_quoted(e.name) + ": its home planet " + orders_text_quoted(e.homeworld) + " is no planet");
        }
      }
    }
    if (!fleets_ok) return;
    for (const FleetRec& f : g.fleets) {
      if (f.deleted) continue;
      const std::string who = "fleet " + std::to_string(f.number) + ": ";
      if (empires_ok) {
        std::string why = owner_problem(f.owner);
        if (!why.empty())
          add(dir_ + "fleets.data", f.offset, who + "its empire " + orders_text_quoted(f.owner) + " " + why);
      }
      if (!planets_ok) continue;
      if (planets.find(f.origin) < 0) {
        add(dir_ + "fleets.data", f.offset, who + "its origin " + orders_text_quoted(f.origin) + " is no planet");
      }
      if (planets.find(f.destination) < 0) {
        add(dir_ + "fleets.data", f.offset,
            who + "its destination " + orders_text_quoted(f.destination) + " is no planet");
      }
    }
  }

 private:
  static std::string fold(const std::string& s) {
    std::string f = s;
    for (char& c : f) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return f;
  }

  void add(const std::string& file, long offset, const std::string& what) {
    r_.problems.push_back({file, offset, what});
  }

  void index(int t, const std::string& index_name, const std::string& data_name, long whole_end,
             const std::vector<std::pair<Key, long>>& keys) {
    const TableLayout& l = kTableLayouts[t];
    std::string index;
    if (!file_read_all(index_name.c_str(), &index)) {
      r_.index_damaged[t] = true;
      add(index_name, 0, "missing or unreadable (repair, or the next turn, builds it anew)");
      return;
    }
    if (index.size() < 8 || std::memcmp(index.data(), l.index_magic, 8) != 0) {
      r_.index_damaged[t] = true;
      add(index_name, 0,
          std::string("wrong magic (an index begins with ") + l.index_magic +
              " and a zero byte); its entries are not checked");
      return;
    }
    const auto* x = reinterpret_cast<Bytes>(index.data());
    const long size = static_cast<long>(index.size());
    const long entry = l.entry();
    const long entries = (size - 8) / entry;
    const long whole = 8 + entries * entry;
    if (whole != size) {
      r_.index_damaged[t] = true;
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
      const Key k = key_at(x + at + 4, l.key);
      const std::string which = "entry " + std::to_string(i) + " (key " + k.text() + ")";
      if (have_previous && compare(previous, k) > 0) {
        r_.index_damaged[t] = true;
        add(index_name, at, which + " is out of order: it follows the key " + previous.text());
      }
      previous = k;
      have_previous = true;
      if (off < 8 || (off - 8) % l.record != 0 || off + l.record > whole_end) {
        r_.index_damaged[t] = true;
        add(index_name, at,
            which + " points at offset " + std::to_string(off) +
                ", which is not the start of a whole record in " + data_name);
        continue;
      }
      const auto rec = static_cast<std::size_t>((off - 8) / l.record);
      if (first_entry[rec] >= 0) {
        r_.index_damaged[t] = true;
        add(index_name, at,
            which + " is a second entry for the record at offset " + std::to_string(off) +
                " (the first is entry " + std::to_string(first_entry[rec]) + ")");
        continue;
      }
      first_entry[rec] = i;
      if (compare(k, keys[rec].first) != 0) {
        r_.index_damaged[t] = true;
        add(index_name, at,
            which + " points at the record at offset " + std::to_string(off) + ", whose key is " +
                keys[rec].first.text());
      }
    }
    for (std::size_t rec = 0; rec < keys.size(); ++rec) {
      if (first_entry[rec] < 0) {
        r_.index_damaged[t] = true;
        add(data_name, keys[rec].second,
            "the record with the key " + keys[rec].first.text() + " has no entry in " + index_name);
      }
    }
  }

  const std::string& dir_;
  IntegrityResult& r_;
};

}  // namespace

IntegrityResult integrity_check(const std::string& dir) {
  IntegrityResult r;
  Checker c(dir, r);
  for (int t = 0; t < 3; ++t) c.table(t);
  if (r.unreadable) return r;
  // The checks across tables read the data files whose magic is right.
  GameTables g;
  bool ok[3];
  for (int t = 0; t < 3; ++t) {
    std::string error;
    ok[t] = table_read(dir, t, g, error) == 0;
  }
  c.references(g, ok[0], ok[1], ok[2]);
  return r;
}

std::string index_rebuilt(const TableLayout& l, const std::string& data) {
  struct Entry {
    int32_t offset;
    const unsigned char* key;
  };
  const auto* d = reinterpret_cast<const unsigned char*>(data.data());
  std::vector<Entry> entries;
  for (std::size_t at = 8; at + static_cast<std::size_t>(l.record) <= data.size();
       at += static_cast<std::size_t>(l.record)) {
    entries.push_back({static_cast<int32_t>(at), d + at + 1});
  }
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (l.key == 4) return decode_i32(a.key) < decode_i32(b.key);
    char x[NAME_SIZE], y[NAME_SIZE];
    std::memcpy(x, a.key, NAME_SIZE);
    std::memcpy(y, b.key, NAME_SIZE);
    name_terminate(x);
    name_terminate(y);
    return name_compare(x, y) < 0;
  });
  std::string out(l.index_magic, 8);
  for (const Entry& e : entries) {
    unsigned char off[4];
    encode_i32(off, e.offset);
    out.append(reinterpret_cast<const char*>(off), 4);
    out.append(reinterpret_cast<const char*>(e.key), static_cast<std::size_t>(l.key));
  }
  return out;
}
