// The reference host's lookups: none, so every list, fleet list and map is
// the literal walk of its table, and every join walks the planets from the first.
#include "rules/lookup.h"

#include "data/planet.h"

LookupSession::LookupSession() = default;
LookupSession::~LookupSession() = default;

bool lookup_owned_planets(const char*, std::vector<const WalkedPlanet*>* out) {
  out->clear();
  return false;
}
bool lookup_planets_near(location, int32_t, std::vector<const WalkedPlanet*>* out) {
  out->clear();
  return false;
}
bool lookup_owned_fleets(const char*, std::vector<int32_t>* out) {
  out->clear();
  return false;
}
void lookup_note_owner(const planet*) {}
void lookup_note_fleet(const fleet*, int) {}
bool lookup_last_fleet_number(int32_t*) { return false; }
long lookup_unclaimed_from() { return 0; }
void lookup_note_unclaimed(long) {}
int lookup_find_planet(planet* p, const char* name) { return planet_find(p, name); }
void lookup_expect_planet(const char*) {}
int lookup_read_planet(planet* p, const WalkedPlanet* w) { return planet_find(p, w->name); }
