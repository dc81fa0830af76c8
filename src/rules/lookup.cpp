// The lookups of the orders: names, owners and map squares of the planets
// and owners of the fleets, built from one visit of each table's records in
// key order, made only where the table is sound.
#include "rules/lookup.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "data/fleets.h"
#include "data/planet.h"
#include "data/record_layouts.h"
#include "util/name.h"
#include "util/name_order.h"
#include "util/result.h"

namespace {

enum class State {
  kUnbuilt,  // not asked yet, or the table was too small to judge
  kReady,    // the structures answer
  kLiteral,  // the table does not qualify: the literal walk answers
};

// The width of a column of the map, as a shift: columns of 8.
constexpr int kCellShift = 3;

// A name field as a hash key: its bytes up to the zero byte, the rest zero.
struct NameBytes {
  char b[NAME_SIZE] = {};
  friend bool operator==(const NameBytes& x, const NameBytes& y) {
    return std::memcmp(x.b, y.b, NAME_SIZE) == 0;
  }
};

// An owner's key: byte for byte, as ownership is tested.
NameBytes exact_bytes(const char* field) {
  NameBytes k;
  std::memcpy(k.b, field, name_length(field));
  return k;
}

// A name's key as planet_find searches it: at most 15 characters, letter
// case of A to Z folded, as two numbers; two keys are equal exactly when
// name_compare finds the names equal.
NameOrder folded_key(const char* text) {
  char field[NAME_SIZE] = {};
  name_set(field, text);
  return name_order(field);
}

uint64_t hash_of(uint64_t lo, uint64_t hi) {
  // Every byte of the name reaches the low bits that pick the slot.
  uint64_t h = lo ^ (hi * 0x9E3779B97F4A7C15ULL);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 33);
}

uint64_t hash_of(const NameBytes& k) {
  uint64_t lo = 0;
  uint64_t hi = 0;
  std::memcpy(&lo, k.b, 8);
  std::memcpy(&hi, k.b + 8, 8);
  return hash_of(lo, hi);
}

uint64_t hash_of(const NameOrder& k) {
  return hash_of(k.hi, k.lo);
}

// The places of the planets by their folded names, in an open-addressed
// table sized once for all of them.  A slot holds the folded name with the
// place and the record's offset, so that a find reads one slot (and its
// neighbours on a collision) and nothing else before the record.
class NameIds {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;
  struct Slot {
    NameOrder key;
    uint32_t place = kAbsent;
    int32_t offset = 0;
  };

  // Room for `n` names: at most two thirds of the slots are taken.
  void reserve(std::size_t n) {
    std::size_t slots = 16;
    while (2 * slots < 3 * n) slots *= 2;
    slots_.assign(slots, Slot{});
    size_ = 0;
  }

  // The slot of `k`, or nullptr when no place has it.
  const Slot* find(const NameOrder& k) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t s = hash_of(k) & mask();; s = (s + 1) & mask()) {
      const Slot& at = slots_[s];
      if (at.place == kAbsent) return nullptr;
      if (at.key == k) return &at;
    }
  }

  // Where the search for `k` begins.
  std::size_t home(const NameOrder& k) const { return hash_of(k) & mask(); }
  // Asks the memory for a slot that an add or a find will soon visit.
  void prefetch(std::size_t home) const { __builtin_prefetch(&slots_[home], 1); }

  // Gives `k`, whose search begins at `home`, the place `id` of the record
  // at `offset`; false when a place has it already or the table is full.
  bool add(const NameOrder& k, std::size_t home, uint32_t id, int32_t offset) {
    if (3 * (size_ + 1) > 2 * slots_.size() || id == kAbsent) return false;
    std::size_t s = home;
    for (; slots_[s].place != kAbsent; s = (s + 1) & mask()) {
      if (slots_[s].key == k) return false;
    }
    slots_[s] = Slot{k, id, offset};
    ++size_;
    return true;
  }

 private:
  std::size_t mask() const { return slots_.size() - 1; }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// Numbers 0, 1, 2, ... for distinct keys, in an open-addressed table.
class KeyIds {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  uint32_t size() const { return static_cast<uint32_t>(keys_.size()); }

  uint32_t find(const NameBytes& k) const {
    if (slots_.empty()) return kAbsent;
    for (std::size_t s = slot_of(k);; s = (s + 1) & mask()) {
      uint32_t id = slots_[s];
      if (id == kAbsent || keys_[id] == k) return id;
    }
  }

  // The key's number, a new one when it is new (`added` tells which).
  uint32_t intern(const NameBytes& k, bool* added) {
    if (2 * (keys_.size() + 1) > slots_.size()) grow();
    std::size_t s = slot_of(k);
    for (; slots_[s] != kAbsent; s = (s + 1) & mask()) {
      if (keys_[slots_[s]] == k) {
        *added = false;
        return slots_[s];
      }
    }
    slots_[s] = size();
    keys_.push_back(k);
    *added = true;
    return slots_[s];
  }

 private:
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t slot_of(const NameBytes& k) const { return hash_of(k) & mask(); }
  void grow() {
    std::vector<uint32_t>(std::max<std::size_t>(16, 2 * slots_.size()), kAbsent).swap(slots_);
    for (uint32_t id = 0; id < size(); ++id) {
      std::size_t s = slot_of(keys_[id]);
      while (slots_[s] != kAbsent) s = (s + 1) & mask();
      slots_[s] = id;
    }
  }

  std::vector<uint32_t> slots_;
  std::vector<NameBytes> keys_;
};

// What each owner may own: places or numbers, kept ascending and without
// repeats once asked for (notes of joins add to the end in between).
template <class V>
class OwnedBy {
 public:
  void add(const char* owner, V value) {
    // The empty name owns nothing (no list is ever made for it).
    if (owner[0] == '\0') return;
    // An owner's fleets often come one after another.
    NameBytes key = exact_bytes(owner);
    if (latest_ == KeyIds::kAbsent || !(latest_key_ == key)) {
      bool added = false;
      latest_ = ids_.intern(key, &added);
      latest_key_ = key;
      if (added) lists_.emplace_back();
    }
    List& l = lists_[latest_];
    if (!l.values.empty() && l.values.back() >= value) l.in_order = false;
    l.values.push_back(value);
  }
  // Nullptr when `owner` owns nothing.
  const std::vector<V>* of(const char* owner) {
    uint32_t id = ids_.find(exact_bytes(owner));
    if (id == KeyIds::kAbsent) return nullptr;
    List& l = lists_[id];
    if (!l.in_order) {
      std::sort(l.values.begin(), l.values.end());
      l.values.erase(std::unique(l.values.begin(), l.values.end()), l.values.end());
      l.in_order = true;
    }
    return &l.values;
  }

 private:
  struct List {
    std::vector<V> values;
    bool in_order = true;
  };
  KeyIds ids_;
  std::vector<List> lists_;
  uint32_t latest_ = KeyIds::kAbsent;  // the owner of the latest add
  NameBytes latest_key_;
};

int32_t cell_of(int32_t coordinate) {
  return coordinate >> kCellShift;  // arithmetic shift: cells below 0 too
}

// The map as columns of cells kCellShift wide: a key orders by column, then
// by the row itself, so the rows of a square in one column lie side by side.
uint32_t cell_key(int32_t cx, int32_t y) {
  constexpr int32_t kBias = 1 << (15 - kCellShift);
  return (static_cast<uint32_t>(cx + kBias) << 16) | static_cast<uint32_t>(y - INT16_MIN);
}

// Places below this fit into a cell entry beside the column bits of x.
constexpr uint32_t kPlaceLimit = 1U << (32 - kCellShift);

// A planet's entry: its cell's key in the high half; in the low half the
// bits of its x within the column above `id` (its place, or while the
// lookup is built, where the walk met it).
uint64_t cell_entry(const WalkedPlanet& w, uint32_t id) {
  uint32_t key = cell_key(cell_of(w.loc.x), w.loc.y);
  auto within = static_cast<uint32_t>(w.loc.x) & ((1U << kCellShift) - 1);
  return static_cast<uint64_t>(key) << 32 | within << (32 - kCellShift) | id;
}

// The id bits of a cell entry.
uint32_t cell_id(uint64_t entry) {
  return static_cast<uint32_t>(entry) & (kPlaceLimit - 1);
}

// The first entry of a cell, or where the entries of the cells before it end.
uint64_t cell_start(uint32_t key) {
  return static_cast<uint64_t>(key) << 32;
}

// The cell entries of the planets in the order of their cells' keys, each
// with the planet's index in `walked` as its id (the order within a cell
// does not matter).  A planet is counted into one bucket per cell; where the
// map is too wide for so many buckets, a sort orders them.
void sort_cells(const std::vector<WalkedPlanet>& walked, std::vector<uint64_t>* out) {
  std::size_t n = walked.size();
  out->resize(n);
  int32_t x_min = INT32_MAX;
  int32_t x_max = INT32_MIN;
  int32_t y_min = INT32_MAX;
  int32_t y_max = INT32_MIN;
  for (const WalkedPlanet& w : walked) {
    x_min = std::min<int32_t>(x_min, cell_of(w.loc.x));
    x_max = std::max<int32_t>(x_max, cell_of(w.loc.x));
    y_min = std::min<int32_t>(y_min, w.loc.y);
    y_max = std::max<int32_t>(y_max, w.loc.y);
  }
  auto rows = static_cast<std::size_t>(y_max - y_min + 1);
  std::size_t buckets = static_cast<std::size_t>(x_max - x_min + 1) * rows;
  if (buckets > 4 * n + 1024) {
    for (std::size_t k = 0; k < n; ++k) (*out)[k] = cell_entry(walked[k], static_cast<uint32_t>(k));
    std::sort(out->begin(), out->end());
    return;
  }
  auto bucket = [&](const WalkedPlanet& w) {
    return static_cast<std::size_t>(cell_of(w.loc.x) - x_min) * rows +
           static_cast<std::size_t>(w.loc.y - y_min);
  };
  std::vector<uint32_t> starts(buckets + 1);
  for (const WalkedPlanet& w : walked) ++starts[bucket(w) + 1];
  for (std::size_t b = 1; b <= buckets; ++b) starts[b] += starts[b - 1];
  for (std::size_t k = 0; k < n; ++k) {
    (*out)[starts[bucket(walked[k])]++] = cell_entry(walked[k], static_cast<uint32_t>(k));
  }
}

// Where the entries of each column begin (one more place for the end).
void find_columns(const std::vector<uint64_t>& cells, int32_t* first, std::vector<uint32_t>* starts) {
  auto column = [](uint64_t entry) {
    return static_cast<int32_t>(entry >> 48) - (1 << (15 - kCellShift));
  };
  starts->clear();
  *first = cells.empty() ? 0 : column(cells.front());
  for (std::size_t k = 0; k < cells.size(); ++k) {
    auto c = static_cast<std::size_t>(column(cells[k]) - *first);
    while (starts->size() <= c) starts->push_back(static_cast<uint32_t>(k));
  }
  starts->push_back(static_cast<uint32_t>(cells.size()));
}

struct PlanetSide {
  State state = State::kUnbuilt;
  // The planets in the order of their cells, so that the planets of a
  // square lie close together, and the index of each place's planet there.
  std::vector<WalkedPlanet> walked;
  std::vector<uint32_t> at_place;
  NameIds names;  // folded names; the id is the place
  OwnedBy<uint32_t> owned;
  std::vector<uint64_t> cells;  // cell_entry of every planet, by cell
  int32_t first_column = 0;
  std::vector<uint32_t> column_starts;  // of the columns from first_column on
  // A square's places as bits, a bit per place, and a bit per word of those
  // that is not zero: read in order, they give the places ascending without
  // a sort.  Every bit is clear between squares.
  std::vector<uint64_t> place_bits;
  std::vector<uint64_t> word_bits;
};

struct FleetSide {
  State state = State::kUnbuilt;
  int32_t last_number = 0;
  long count = 0;
  OwnedBy<int32_t> owned;
};

bool g_active = false;
PlanetSide g_planets;
FleetSide g_fleets;
long g_unclaimed_from = 0;
// How many more finds the table answers itself before one builds the planet
// lookup (-1: not counted yet).
long g_table_finds_left = -1;

// The planets of a sound table at their places in key order, as the literal
// walk meets them: each name finds the one entry of its key, whose record
// the walk reads, so the walk and every lookup by name meet the same records
// in the same order.  They come in file order, and are kept so for now.
void add_planet(const planet* p, long place, void* context) {
  auto* side = static_cast<PlanetSide*>(context);
  WalkedPlanet& w = side->walked.emplace_back();
  w.place = static_cast<uint32_t>(place);
  // The name as a list entry stores it: its text, then zeros.
  std::memset(w.name, 0, NAME_SIZE);
  name_set(w.name, p->name);
  w.loc = p->loc;
  w.offset = p->file_offset;
  side->owned.add(p->owner, w.place);
}

// Moves the planets of `side`, in walk order, to the order of the cells,
// and gives the cell entries their places for ids; false unless the places
// are 0 to n-1, each once (as a sound index gives them).
bool arrange_by_cells(PlanetSide* side) {
  std::vector<WalkedPlanet>& walked = side->walked;
  std::vector<uint32_t>& to = side->at_place;
  std::size_t n = walked.size();
  to.resize(n);
  // Where each planet goes: the position of its cell entry.
  for (std::size_t k = 0; k < n; ++k) to[cell_id(side->cells[k])] = static_cast<uint32_t>(k);
  // Each swap puts one planet where it goes, in place.
  for (std::size_t k = 0; k < n; ++k) {
    while (to[k] != k) {
      uint32_t j = to[k];
      std::swap(walked[k], walked[j]);
      std::swap(to[k], to[j]);
    }
  }
  std::fill(to.begin(), to.end(), NameIds::kAbsent);
  for (std::size_t k = 0; k < n; ++k) {
    uint32_t place = walked[k].place;
    if (place >= n || to[place] != NameIds::kAbsent) return false;
    to[place] = static_cast<uint32_t>(k);
    side->cells[k] = (side->cells[k] & ~uint64_t{kPlaceLimit - 1}) | place;
  }
  return true;
}

void build_planets() {
  PlanetSide side;
  // A sound table has one planet per entry, so every place gets its planet.
  auto count = static_cast<std::size_t>(std::max(0L, planet_count()));
  side.walked.reserve(count);
  if (!planet_each_placed_if_sound(add_planet, &side)) {
    g_planets.state = State::kLiteral;
    return;
  }
  std::size_t n = side.walked.size();
  if (n < 2) return;  // too small to bother; asked again next time
  if (n >= kPlaceLimit) {
    g_planets.state = State::kLiteral;
    return;
  }
  side.names.reserve(n);
  // The slots are visited in no order: each is asked for a few names ahead
  // of its add, so that the adds do not wait for the memory one by one.
  // (The keys on their way wait in a ring.)
  constexpr std::size_t kAhead = 16;
  NameOrder keys[kAhead];
  std::size_t homes[kAhead];
  auto ask = [&](std::size_t k) {
    NameOrder key = name_order(side.walked[k].name);
    keys[k % kAhead] = key;
    homes[k % kAhead] = side.names.home(key);
    side.names.prefetch(homes[k % kAhead]);
  };
  for (std::size_t k = 0; k < std::min(n, kAhead); ++k) ask(k);
  for (std::size_t k = 0; k < n; ++k) {
    NameOrder key = keys[k % kAhead];
    std::size_t home = homes[k % kAhead];
    if (k + kAhead < n) ask(k + kAhead);
    const WalkedPlanet& w = side.walked[k];
    // A sound index holds each key once: a second one would be a fault of the check.
    if (!side.names.add(key, home, w.place, w.offset)) {
      g_planets.state = State::kLiteral;
      return;
    }
  }
  sort_cells(side.walked, &side.cells);
  if (!arrange_by_cells(&side)) {
    g_planets.state = State::kLiteral;
    return;
  }
  find_columns(side.cells, &side.first_column, &side.column_starts);
  side.place_bits.assign((n + 63) / 64, 0);
  side.word_bits.assign((side.place_bits.size() + 63) / 64, 0);
  side.state = State::kReady;
  g_planets = std::move(side);
}

// The same for the fleets, by number.
void add_fleet(const fleet* f, void* context) {
  auto* side = static_cast<FleetSide*>(context);
  side->last_number = f->number;
  side->owned.add(f->owner, f->number);
  ++side->count;
}

void build_fleets() {
  FleetSide side;
  if (!fleets_each_if_sound(add_fleet, &side)) {
    g_fleets.state = State::kLiteral;
    return;
  }
  if (side.count < 2) return;
  side.state = State::kReady;
  g_fleets = std::move(side);
}

bool planets_ready() {
  if (!g_active) return false;
  if (g_planets.state == State::kUnbuilt) build_planets();
  return g_planets.state == State::kReady;
}

bool fleets_ready() {
  if (!g_active) return false;
  if (g_fleets.state == State::kUnbuilt) build_fleets();
  return g_fleets.state == State::kReady;
}

// Whether a find should ask the table rather than build the lookup: the
// build costs about what a find of every planet costs, so a phase that asks
// a few names of a large galaxy, and no list or map, is quicker without it.
// A quarter of the planets (counted from where the last record of the data
// file lies) are found in the table first.
bool find_in_table() {
  if (!g_active || g_planets.state != State::kUnbuilt) return false;
  if (g_table_finds_left < 0) {
    planet last{};
    long records = planet_last(&last, FILE_ORDER) == RC_OK
                       ? (last.file_offset - kMagicSize) / PlanetTable::kRecordSize + 1
                       : 0;
    g_table_finds_left = records / 4;
  }
  if (g_table_finds_left == 0) return false;
  --g_table_finds_left;
  return true;
}

void forget() {
  g_planets = PlanetSide{};
  g_fleets = FleetSide{};
  g_unclaimed_from = 0;
  g_table_finds_left = -1;
}

}  // namespace

LookupSession::LookupSession() {
  forget();
  g_active = true;
}

LookupSession::~LookupSession() {
  g_active = false;
  forget();
}

int lookup_find_planet(planet* p, const char* name) {
  if (find_in_table() || !planets_ready()) return planet_find(p, name);
  const NameIds::Slot* at = g_planets.names.find(folded_key(name));
  if (at == nullptr) return RC_NONE;
  return planet_first_from(p, at->offset, at->place);
}

void lookup_expect_planet(const char* name) {
  if (!lookup_planets_ready()) return;
  g_planets.names.prefetch(g_planets.names.home(folded_key(name)));
}

int lookup_read_planet(planet* p, const WalkedPlanet* w) {
  // The entry of a sound index gives the start of its record: reading there
  // in file order reads what the find reads.  The walk in key order that
  // met it gives its entry's place.
  return planet_first_from(p, w->offset, w->place);
}

bool lookup_owned_planets(const char* owner, std::vector<const WalkedPlanet*>* out) {
  out->clear();
  if (!planets_ready()) return false;
  const std::vector<uint32_t>* places = g_planets.owned.of(owner);
  if (places == nullptr) return true;
  for (uint32_t place : *places) out->push_back(&g_planets.walked[g_planets.at_place[place]]);
  return true;
}

bool lookup_planets_near(location centre, int32_t radius,
                         std::vector<const WalkedPlanet*>* out) {
  out->clear();
  if (!planets_ready() || radius < 0) return false;
  constexpr int32_t kLowest = INT16_MIN >> kCellShift;
  constexpr int32_t kHighest = INT16_MAX >> kCellShift;
  int32_t x0 = std::max(kLowest, cell_of(centre.x - radius));
  int32_t x1 = std::min(kHighest, cell_of(centre.x + radius));
  int32_t y0 = std::max(kLowest, cell_of(centre.y - radius));
  int32_t y1 = std::min(kHighest, cell_of(centre.y + radius));
  if (static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1) > 4096) return false;  // a huge radius
  int32_t top = std::max<int32_t>(INT16_MIN, centre.y - radius);
  int32_t bottom = std::min<int32_t>(INT16_MAX, centre.y + radius);
  std::vector<uint64_t>& bits = g_planets.place_bits;
  std::vector<uint64_t>& words = g_planets.word_bits;
  std::size_t marked = 0;  // each planet lies in one cell: no place is marked twice
  // A marked place's index in `walked` is stored again, the value it holds:
  // the store brings it to the cache without waiting, so that reading the
  // places in their order below finds them there.
  uint32_t* at_place = g_planets.at_place.data();
  auto mark = [&](uint32_t place, uint32_t index) {
    at_place[place] = index;
    bits[place >> 6] |= uint64_t{1} << (place & 63);
    words[place >> 12] |= uint64_t{1} << ((place >> 6) & 63);
    ++marked;
  };
  const auto& cells = g_planets.cells;
  const auto& starts = g_planets.column_starts;
  for (int32_t cx = std::max(x0, g_planets.first_column); cx <= x1; ++cx) {
    auto column = static_cast<std::size_t>(cx - g_planets.first_column);
    if (column + 1 >= starts.size()) break;
    // The rows of the square in one column lie side by side; x is tested
    // only in a column that reaches past the square's sides.
    auto it = std::lower_bound(cells.begin() + starts[column], cells.begin() + starts[column + 1],
                               cell_start(cell_key(cx, top)));
    uint64_t end = cell_start(cell_key(cx, bottom) + 1);
    int32_t left = cx * (1 << kCellShift);
    bool inside = left >= centre.x - radius && left + (1 << kCellShift) - 1 <= centre.x + radius;
    for (; it != cells.end() && *it < end; ++it) {
      auto low = static_cast<uint32_t>(*it);
      int32_t x = left + static_cast<int32_t>(low >> (32 - kCellShift));
      if (inside || std::abs(x - centre.x) <= radius) {
        mark(cell_id(*it), static_cast<uint32_t>(it - cells.begin()));
      }
    }
  }
  // The marked places ascending, each bit cleared as it is read (with room
  // for them all first, so that the reading cannot stop half way).
  out->resize(marked);
  const WalkedPlanet** at = out->data();
  const WalkedPlanet* walked = g_planets.walked.data();
  for (std::size_t group = 0; group < words.size(); ++group) {
    for (uint64_t w = words[group]; w != 0; w &= w - 1) {
      std::size_t word = group * 64 + static_cast<std::size_t>(std::countr_zero(w));
      for (uint64_t b = bits[word]; b != 0; b &= b - 1) {
        *at++ = walked + at_place[word * 64 + static_cast<std::size_t>(std::countr_zero(b))];
      }
      bits[word] = 0;
    }
    words[group] = 0;
  }
  return true;
}

bool lookup_owned_fleets(const char* owner, std::vector<int32_t>* out) {
  out->clear();
  if (!fleets_ready()) return false;
  const std::vector<int32_t>* numbers = g_fleets.owned.of(owner);
  if (numbers != nullptr) *out = *numbers;
  return true;
}

void lookup_note_owner(const planet* p) {
  if (!g_active || g_planets.state != State::kReady) return;
  // The planet was read through the table, so its name finds its place.
  const NameIds::Slot* at = g_planets.names.find(name_order(p->saved_name));
  if (at == nullptr || at->offset != p->file_offset) {
    g_planets.state = State::kLiteral;
    return;
  }
  g_planets.owned.add(p->owner, at->place);
}

void lookup_note_fleet(const fleet* f, int rc) {
  if (!g_active || g_fleets.state != State::kReady) return;
  // Only a new greatest number lands at the end of the index.
  if (rc != RC_OK || f->number <= g_fleets.last_number) {
    g_fleets.state = State::kLiteral;
    return;
  }
  g_fleets.last_number = f->number;
  g_fleets.owned.add(f->owner, f->number);
}

bool lookup_last_fleet_number(int32_t* number) {
  if (!g_active || g_fleets.state != State::kReady) return false;
  *number = g_fleets.last_number;
  return true;
}

long lookup_unclaimed_from() {
  return g_active ? g_unclaimed_from : 0;
}

void lookup_note_unclaimed(long offset) {
  if (g_active) g_unclaimed_from = offset;
}

bool lookup_planets_ready() {
  return g_active && g_planets.state == State::kReady;
}
