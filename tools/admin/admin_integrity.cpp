// The integrity check of a game's tables.
#include "admin_integrity.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "admin_tables.h"
#include "util/dir.h"
#include "util/coding.h"
#include "orders_text.h"
#include "util/name.h"

namespace {

// Gathers the faults of a game's three tables into one IntegrityResult. integrity_check first runs
// table on each of them and stops there if a data file is unreadable; otherwise it loads the
// records and has references compare the names they give of each other. Tables 0, 1 and 2 are
// empire, planet and fleets, and index the result's arrays. Checker holds only references to the
// directory and the result, so both must outlive it. index_rebuilt stands apart and makes an index
// from a data file's bytes.
class Checker {
 public:
  Checker(const std::string& dir, IntegrityResult& r) : dir_(dir), r_(r) {}

  void table(int t) {
    TableCheck c = table_check(dir_, t);
    r_.unreadable = r_.unreadable || c.unreadable;
    r_.data_damaged[t] = c.data_damaged;
    r_.index_damaged[t] = c.index_damaged;
    r_.records[t] = c.records;
    for (Problem& p : c.problems) r_.problems.push_back(std::move(p));
  }

  // Names that records give of each other: planet owners and fleet owners are
  // empires (byte for byte, as the rules compare them), home planets and fleet
  // planets are planets (found ignoring letter case, as the tables find them).
  void references(const GameTables& g, bool empires_ok, bool planets_ok, bool fleets_ok) {
    // The exact names decide whether an owner is valid; the folded ones serve only to explain a
    // failure. Of two empires that differ only in case, folded keeps the first.
    std::set<std::string> exact;
    std::map<std::string, std::string> folded;
    for (const EmpireRec& e : g.empires) {
      if (e.deleted) continue;
      exact.insert(e.name);
      folded.emplace(fold(e.name), e.name);
    }
    // Empty means the owner is valid. With an empire "Zorg", the owner "ZORG" is not in exact but
    // is found folded, so the answer names "Zorg" and the letter case.
    auto owner_problem = [&](const std::string& owner) -> std::string {
      if (exact.count(owner) != 0) return "";
      auto it = folded.find(fold(owner));
      if (it != folded.end()) {
        return "matches the empire " + orders_text_quoted(it->second) + " only in letter case";
      }
      return "is no empire of the game";
    };
    PlanetLookup planets(g.planets);
    // Both tables must have loaded, or names would be reported missing merely because their table
    // was not read.
    if (empires_ok && planets_ok) {
      for (const PlanetRec& p : g.planets) {
        // An empty owner is no fault: nobody holds the planet.
        if (p.deleted || p.owner.empty()) continue;
        std::string why = owner_problem(p.owner);
        if (!why.empty()) {
          add("planet", p.offset,
              "planet " + orders_text_quoted(p.name) + ": its owner " + orders_text_quoted(p.owner) + " " + why);
        }
      }
      for (const EmpireRec& e : g.empires) {
        if (!e.deleted && planets.find(e.homeworld) < 0) {
          add("empire", e.offset,
              "empire " + orders_text_quoted(e.name) + ": its home planet " + orders_text_quoted(e.homeworld) + " is no planet");
        }
      }
    }
    if (!fleets_ok) return;
    for (const FleetRec& f : g.fleets) {
      if (f.deleted) continue;
      const std::string who = "fleet " + std::to_string(f.number) + ": ";
      // The owner needs only the empires, and origin and destination only the planets, so one
      // table that did not load still leaves the other check.
      if (empires_ok) {
        std::string why = owner_problem(f.owner);
        if (!why.empty())
          add("fleets", f.offset, who + "its empire " + orders_text_quoted(f.owner) + " " + why);
      }
      if (!planets_ok) continue;
      if (planets.find(f.origin) < 0) {
        add("fleets", f.offset, who + "its origin " + orders_text_quoted(f.origin) + " is no planet");
      }
      if (planets.find(f.destination) < 0) {
        add("fleets", f.offset,
            who + "its destination " + orders_text_quoted(f.destination) + " is no planet");
      }
    }
  }

 private:
  static std::string fold(const std::string& s) {
    std::string f = s;
    for (char& c : f) {
      // Only A to Z change; other bytes stay as they are.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return f;
  }

  // A name that a record gives of another table is wrong in the record's own
  // data file, the file `table` ("planet" and so on).
  void add(const char* table, long offset, const std::string& what) {
    for (int t = 0; t < 3; ++t) {
      if (std::string(kTableLayouts[t].table) == table) r_.names_damaged[t] = true;
    }
    r_.problems.push_back({dir_ + table + ".data", offset, what});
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
  // Records start after the 8 bytes of magic, and a torn one at the end gets no entry. With
  // 40-byte records and 100 bytes of data, entries are made at 8 and 48; the next would end at
  // 128.
  for (std::size_t at = 8; at + static_cast<std::size_t>(l.record) <= data.size();
       at += static_cast<std::size_t>(l.record)) {
    entries.push_back({static_cast<int32_t>(at), d + at + 1});
  }
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    // A 4-byte key is compared as a signed number, any other as a name.
    if (l.key == 4) return decode_i32(a.key) < decode_i32(b.key);
    // Copies, so that name_terminate can change them while the data stays as it is.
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
    // The key goes in with the data file's own bytes, not the terminated copy used for sorting.
    out.append(reinterpret_cast<const char*>(e.key), static_cast<std::size_t>(l.key));
  }
  return out;
}
