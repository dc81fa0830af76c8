// The lookups of the information orders: owners and map squares of the
// planets and owners of the fleets, built from one key-order walk of each
// table and checked against the lookups by key before they are trusted.
#include "rules/lookup.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "data/fleets.h"
#include "data/planet.h"
#include "util/name.h"
#include "util/result.h"

namespace {

enum class State {
  kUnbuilt,  // not asked yet, or the table was too small to judge
  kReady,    // the structures answer
  kLiteral,  // the table does not qualify: the literal walk answers
};

// The side of a square cell of the map, as a shift: cells of 8 by 8.
constexpr int kCellShift = 3;

std::string owner_key(const char* field) {
  return std::string(field, name_length(field));
}

int32_t cell_of(int32_t coordinate) {
  return coordinate >> kCellShift;  // arithmetic shift: cells below 0 too
}

uint32_t cell_key(int32_t cx, int32_t cy) {
  return (static_cast<uint32_t>(static_cast<uint16_t>(cx)) << 16) |
         static_cast<uint32_t>(static_cast<uint16_t>(cy));
}

struct PlanetSide {
  State state = State::kUnbuilt;
  std::vector<WalkedPlanet> walked;
  std::unordered_map<int32_t, uint32_t> place_of_offset;
  std::unordered_map<std::string, std::vector<uint32_t>> owned;  // places, may repeat
  std::unordered_map<uint32_t, std::vector<uint32_t>> cells;     // places, ascending
};

struct FleetSide {
  State state = State::kUnbuilt;
  int32_t last_number = 0;
  std::unordered_map<std::string, std::vector<int32_t>> owned;  // numbers, ascending
};

bool g_active = false;
PlanetSide g_planets;
FleetSide g_fleets;
long g_unclaimed_from = 0;

// One walk of the planets in key order.  The structures are trusted when the
// names ascend strictly, the walk ended at the end of the index (a prev after
// the last next gives the planet before the last, not the last one, which it
// would after an entry the walk could not read), and finding each planet by
// its name reads the record the walk read.  Then the literal walk, and every
// lookup by name a map view makes during it, meet the same records in the
// same order.
void build_planets() {
  PlanetSide side;
  std::vector<int32_t> offsets;
  planet p{};
  for (int rc = planet_first(&p, KEY_ORDER); rc == RC_OK; rc = planet_next(&p, KEY_ORDER)) {
    WalkedPlanet w{};
    w.place = static_cast<uint32_t>(side.walked.size());
    name_get(w.name, p.name);
    w.loc = p.loc;
    if (!side.walked.empty() && name_compare(side.walked.back().name, w.name) >= 0) {
      g_planets.state = State::kLiteral;
      return;
    }
    side.walked.push_back(w);
    offsets.push_back(p.file_offset);
    side.owned[owner_key(p.owner)].push_back(w.place);
  }
  std::size_t n = side.walked.size();
  if (n < 2) return;  // too small to judge; asked again next time
  planet q{};
  if (planet_prev(&q, KEY_ORDER) != RC_OK || q.file_offset != offsets[n - 2]) {
    g_planets.state = State::kLiteral;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const WalkedPlanet& w = side.walked[i];
    if (planet_find(&q, w.name) != RC_OK || q.file_offset != offsets[i] ||
        !side.place_of_offset.emplace(offsets[i], w.place).second) {
      g_planets.state = State::kLiteral;
      return;
    }
    side.cells[cell_key(cell_of(w.loc.x), cell_of(w.loc.y))].push_back(w.place);
  }
  side.state = State::kReady;
  g_planets = std::move(side);
}

// The same for the fleets, by number.
void build_fleets() {
  FleetSide side;
  std::vector<int32_t> numbers;
  std::vector<int32_t> offsets;
  fleet f{};
  for (int rc = fleets_first(&f, KEY_ORDER); rc == RC_OK; rc = fleets_next(&f, KEY_ORDER)) {
    if (!numbers.empty() && numbers.back() >= f.number) {
      g_fleets.state = State::kLiteral;
      return;
    }
    numbers.push_back(f.number);
    offsets.push_back(f.file_offset);
    side.owned[owner_key(f.owner)].push_back(f.number);
  }
  std::size_t n = numbers.size();
  if (n < 2) return;
  fleet q{};
  if (fleets_prev(&q, KEY_ORDER) != RC_OK || q.file_offset != offsets[n - 2]) {
    g_fleets.state = State::kLiteral;
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (fleets_find(&q, numbers[i]) != RC_OK || q.file_offset != offsets[i]) {
      g_fleets.state = State::kLiteral;
      return;
    }
  }
  side.last_number = numbers.back();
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

void forget() {
  g_planets = PlanetSide{};
  g_fleets = FleetSide{};
  g_unclaimed_from = 0;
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

bool lookup_owned_planets(const char* owner, std::vector<const WalkedPlanet*>* out) {
  out->clear();
  if (!planets_ready()) return false;
  auto it = g_planets.owned.find(owner_key(owner));
  if (it == g_planets.owned.end()) return true;
  std::vector<uint32_t>& places = it->second;
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  for (uint32_t place : places) out->push_back(&g_planets.walked[place]);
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
  std::vector<uint32_t> places;
  for (int32_t cx = x0; cx <= x1; ++cx) {
    for (int32_t cy = y0; cy <= y1; ++cy) {
      auto it = g_planets.cells.find(cell_key(cx, cy));
      if (it == g_planets.cells.end()) continue;
      for (uint32_t place : it->second) {
        location loc = g_planets.walked[place].loc;
        int32_t dx = std::abs(static_cast<int32_t>(loc.x) - centre.x);
        int32_t dy = std::abs(static_cast<int32_t>(loc.y) - centre.y);
        if (std::max(dx, dy) <= radius) places.push_back(place);
      }
    }
  }
  std::sort(places.begin(), places.end());
  for (uint32_t place : places) out->push_back(&g_planets.walked[place]);
  return true;
}

bool lookup_owned_fleets(const char* owner, std::vector<int32_t>* out) {
  out->clear();
  if (!fleets_ready()) return false;
  auto it = g_fleets.owned.find(owner_key(owner));
  if (it != g_fleets.owned.end()) *out = it->second;
  return true;
}

void lookup_note_owner(const planet* p) {
  if (!g_active || g_planets.state != State::kReady) return;
  auto it = g_planets.place_of_offset.find(p->file_offset);
  if (it == g_planets.place_of_offset.end()) {
    g_planets.state = State::kLiteral;
    return;
  }
  g_planets.owned[owner_key(p->owner)].push_back(it->second);
}

void lookup_note_fleet(const fleet* f, int rc) {
  if (!g_active || g_fleets.state != State::kReady) return;
  // Only a new greatest number lands at the end of the index.
  if (rc != RC_OK || f->number <= g_fleets.last_number) {
    g_fleets.state = State::kLiteral;
    return;
  }
  g_fleets.last_number = f->number;
  g_fleets.owned[owner_key(f->owner)].push_back(f->number);
}

long lookup_unclaimed_from() {
  return g_active ? g_unclaimed_from : 0;
}

void lookup_note_unclaimed(long offset) {
  if (g_active) g_unclaimed_from = offset;
}
