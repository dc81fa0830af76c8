// Reading a game's data files whole, and the standings drawn from them.
#include "admin_tables.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "util/dir.h"
#include "util/coding.h"
#include "util/name.h"
#include "util/result.h"

// Loads the three data files and works out who holds what. table_read checks a file's magic, then
// each_record cuts the rest into fixed-size records that are decoded by byte offset and appended
// to the tables, deleted ones included. standings_of and PlanetLookup later skip the deleted ones.
// Owners are matched to empires by exact bytes, home planets through PlanetLookup, which uses
// name_compare. field_name works on a copy, so the file's bytes stay unchanged when the end of the
// name is set.
std::string field_name(const unsigned char* p) {
  char f[NAME_SIZE];
  std::memcpy(f, p, NAME_SIZE);
  name_terminate(f);
  return f;
}

namespace {

// The whole records of one data file; 0, 3 or 4.
int read_data(const std::string& dir, const TableLayout& l, std::string& bytes,
              std::string& error) {
  const std::string name = dir + l.table + ".data";
  if (!file_read_all(name.c_str(), &bytes)) {
    error = name + ": cannot be read";
    return RC_IO;
  }
  // The length test comes first so that memcmp never reads past a short file; an empty file counts
  // as wrong magic.
  if (bytes.size() < 8 || std::memcmp(bytes.data(), l.data_magic, 8) != 0) {
    error = name + ": wrong magic";
    return RC_MAGIC;
  }
  return RC_OK;
}

template <typename F>
void each_record(const std::string& bytes, long size, F f) {
  const auto* d = reinterpret_cast<const unsigned char*>(bytes.data());
  // Records start after the 8 magic bytes. With size 33 and 80 bytes, records start at 8 and 41;
  // one at 74 would end at 107, so the last 6 bytes are dropped.
  for (std::size_t at = 8; at + static_cast<std::size_t>(size) <= bytes.size();
       at += static_cast<std::size_t>(size)) {
    f(static_cast<long>(at), d + at);
  }
}

}  // namespace

int table_read(const std::string& dir, int t, GameTables& out, std::string& error) {
  std::string bytes;
  if (int rc = read_data(dir, kTableLayouts[t], bytes, error); rc != RC_OK) return rc;
  if (t == 0) {
    each_record(bytes, 33, [&](long at, const unsigned char* r) {
      out.empires.push_back({at, (r[0] & 1) != 0, field_name(r + 1), field_name(r + 17)});
    });
  } else if (t == 1) {
    each_record(bytes, 44, [&](long at, const unsigned char* r) {
      PlanetRec p;
      p.offset = at;
      p.deleted = (r[0] & 1) != 0;
      p.name = field_name(r + 1);
      p.owner = field_name(r + 17);
      p.x = decode_i16(r + 33);
      p.y = decode_i16(r + 35);
      p.production = decode_i16(r + 37);
      p.ships = decode_i32(r + 39);
      p.claimed = (r[43] & 1) != 0;
      out.planets.push_back(std::move(p));
    });
  } else {
    // One flag byte, a 4-byte number, three 16-byte names, 4 bytes of ships and 2 of distance make
    // 59.
    each_record(bytes, 59, [&](long at, const unsigned char* r) {
      FleetRec f;
      f.offset = at;
      f.deleted = (r[0] & 1) != 0;
      f.number = decode_i32(r + 1);
      f.owner = field_name(r + 5);
      f.origin = field_name(r + 21);
      f.destination = field_name(r + 37);
      f.ships = decode_i32(r + 53);
      f.distance = decode_u16(r + 57);
      out.fleets.push_back(std::move(f));
    });
  }
  return RC_OK;
}

int tables_read(const std::string& dir, GameTables& out, std::string& error) {
  // table_read appends, so old rows must go first.
  out = GameTables{};
  for (int t = 0; t < 3; ++t) {
    if (int rc = table_read(dir, t, out, error); rc != RC_OK) return rc;
  }
  return RC_OK;
}

// Keeps a reference, so the vector must outlive the lookup and stay unchanged. The stable sort
// leaves equal names in file order, and find returns the first of them.
PlanetLookup::PlanetLookup(const std::vector<PlanetRec>& planets) : planets_(planets) {
  for (std::size_t i = 0; i < planets.size(); ++i) {
    if (!planets[i].deleted) order_.push_back(static_cast<long>(i));
  }
  std::stable_sort(order_.begin(), order_.end(), [&](long a, long b) {
    return name_compare(planets_[a].name.c_str(), planets_[b].name.c_str()) < 0;
  });
}

long PlanetLookup::find(const std::string& name) const {
  auto it = std::lower_bound(order_.begin(), order_.end(), name, [&](long i, const std::string& n) {
    return name_compare(planets_[i].name.c_str(), n.c_str()) < 0;
  });
  if (it == order_.end() || name_compare(planets_[*it].name.c_str(), name.c_str()) != 0) return -1;
  return *it;
}

Standings standings_of(const GameTables& t) {
  Standings s;
  std::vector<const EmpireRec*> empires;
  for (const EmpireRec& e : t.empires) {
    if (!e.deleted) empires.push_back(&e);
  }
  std::stable_sort(empires.begin(), empires.end(), [](const EmpireRec* a, const EmpireRec* b) {
    return name_compare(a->name.c_str(), b->name.c_str()) < 0;
  });
  std::map<std::string, std::size_t> by_name;  // exact names, as ownership compares
  for (const EmpireRec* e : empires) {
    // The index is the slot filled just below. emplace keeps the first entry for a repeated name.
    by_name.emplace(e->name, s.empires.size());
    Standing st;
    st.name = e->name;
    st.home = e->homeworld;
    s.empires.push_back(st);
  }
  PlanetLookup lookup(t.planets);
  for (const PlanetRec& p : t.planets) {
    if (p.deleted) continue;
    ++s.planets;
    if (p.owner.empty()) {
      ++s.unowned;
      s.unowned_ships += p.ships;
      continue;
    }
    auto it = by_name.find(p.owner);
    // An owner without a live empire record counts in the total but in no row, nor among the
    // unowned.
    if (it == by_name.end()) continue;
    Standing& st = s.empires[it->second];
    ++st.planets;
    st.ships += p.ships;
    st.production += p.production;
  }
  for (const FleetRec& f : t.fleets) {
    if (f.deleted) continue;
    ++s.fleets;
    auto it = by_name.find(f.owner);
    if (it == by_name.end()) continue;
    ++s.empires[it->second].fleets;
    s.empires[it->second].ships_in_flight += f.ships;
  }
  // Below two empires this stays false, which also keeps front() from being called on an empty
  // list.
  bool all_one = s.empires.size() >= 2;
  for (Standing& st : s.empires) {
    long i = lookup.find(st.home);
    st.home_exists = i >= 0;
    if (i >= 0) {
      // Takes the planet's own spelling, which may differ from the empire record's in letter case.
      st.home = t.planets[static_cast<std::size_t>(i)].name;
      st.home_owner = t.planets[static_cast<std::size_t>(i)].owner;
    }
  }
  // A winner holds every empire's home planet, and there are at least two.
  for (const Standing& st : s.empires) {
    if (!st.home_exists || st.home_owner.empty() || st.home_owner != s.empires.front().home_owner) {
      all_one = false;
    }
  }
  if (all_one) s.victor = s.empires.front().home_owner;
  return s;
}
