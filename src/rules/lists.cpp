// The information orders and the lists they share with the join order: an
// empire's planets, its fleets in flight, and the map around a planet.
#include <cstdint>
#include <vector>

#include "exchange/orders.h"
#include "rules/lookup.h"
#include "rules/records.h"
#include "rules/rules.h"
#include "util/name.h"
#include "util/result.h"

namespace {

// An entry of a planet list for the planet in `work` if `owner` owns it.
void list_if_owned(report* r, const planet* work, const char* owner) {
  char owned_by[NAME_SIZE];
  char name[NAME_SIZE];
  planet_get_owner(owned_by, work);
  if (!name_equal(owned_by, owner)) return;
  planet_get_name(name, work);
  report_add_entry(r);
  report_set_entry_name(r, name);
  report_set_location(r, planet_get_location(work));
  report_set_production(r, planet_get_production(work));
  report_set_ships(r, planet_get_ships(work));
}

void map_entry(report* r, const char* name, location loc) {
  report_add_entry(r);
  report_set_entry_name(r, name);
  report_set_location(r, loc);
}

// An entry of a fleet list for the fleet in `f` if it is live and `owner`'s;
// as with planets, the empty name owns no fleet.
void list_if_live_and_owned(report* r, const fleet* f, const char* owner) {
  char owned_by[NAME_SIZE];
  char origin[NAME_SIZE];
  char destination[NAME_SIZE];
  fleets_get_owner(owned_by, f);
  if (fleets_deleted(f) != 0 || owner[0] == '\0' || !name_equal(owned_by, owner)) return;
  fleets_get_origin(origin, f);
  fleets_get_destination(destination, f);
  report_add_entry(r);
  report_set_fleet_number(r, fleets_get_number(f));
  report_set_origin(r, origin);
  report_set_destination(r, destination);
  report_set_ships(r, fleets_get_ships(f));
  report_set_distance(r, fleets_get_distance(f));
}

}  // namespace

void build_planet_list(report* r, planet* work, const char* empire) {
  // The names are copied first: a caller may pass fields of `work` itself.
  char owner_wanted[NAME_SIZE];
  name_set(owner_wanted, empire);
  report_set_kind(r, 'P');
  report_set_empire_name(r, owner_wanted);

  // The empty name owns nothing: the planets of nobody are no one's list.
  if (owner_wanted[0] == '\0') return;
  // Only the planets that may be the empire's, in walk order, each read
  // afresh; or, where the lookup cannot answer, a walk of every planet.
  // (The vector is kept from list to list, so lists take no memory of their own.)
  static std::vector<const WalkedPlanet*> owned;
  if (lookup_owned_planets(owner_wanted, &owned)) {
    for (const WalkedPlanet* w : owned) {
      if (lookup_read_planet(work, w) == RC_OK) list_if_owned(r, work, owner_wanted);
    }
    return;
  }
  for (int rc = planet_first(work, KEY_ORDER); rc == RC_OK; rc = planet_next(work, KEY_ORDER)) {
    list_if_owned(r, work, owner_wanted);
  }
}

void build_map_view(report* r, planet* work, const char* empire, const char* centre) {
  char viewer[NAME_SIZE];
  char middle[NAME_SIZE];
  name_set(viewer, empire);
  name_set(middle, centre);
  report_set_kind(r, 'M');
  report_set_empire_name(r, viewer);
  report_set_centre(r, middle);

  // The planets of the square around the centre, in walk order, where the
  // lookup can answer; the distance to a missing centre is taken from 0, 0,
  // as planet_distance does.
  static std::vector<const WalkedPlanet*> near;  // kept from map to map
  location at{};
  if (lookup_find_planet(work, middle) == RC_OK) at = planet_get_location(work);
  if (lookup_planets_near(at, kMapRadius, &near)) {
    // (A walked planet's name is a whole field: its text, then zeros.)
    // As with map_entry, an entry that finds no memory is left out.
    for (const WalkedPlanet* w : near) (void)report_add_named_entry(r, w->name, w->loc);
    return;
  }
  // planet_distance finds the walked planet last, which leaves the walk
  // right after it.
  char name[NAME_SIZE];
  for (int rc = planet_first(work, KEY_ORDER); rc == RC_OK; rc = planet_next(work, KEY_ORDER)) {
    planet_get_name(name, work);
    if (planet_distance(middle, name) > kMapRadius) continue;
    map_entry(r, name, planet_get_location(work));
  }
}

int planets_order(const order* o) {
  ReportRecord r(report_new());
  PlanetRecord work(planet_new());
  if (r == nullptr || work == nullptr) return RC_NOMEM;
  char name[NAME_SIZE] = "";
  orders_get_empire_name(name, o);
  build_planet_list(r.get(), work.get(), name);
  return report_append(r.get());
}

int fleets_order(const order* o) {
  ReportRecord r(report_new());
  FleetRecord f(fleets_new());
  if (r == nullptr || f == nullptr) return RC_NOMEM;
  char name[NAME_SIZE] = "";
  orders_get_empire_name(name, o);
  report_set_kind(r.get(), 'F');
  report_set_empire_name(r.get(), name);

  // The empire's fleets by number, each read afresh, where the lookup can
  // answer; else a walk of every fleet.
  static std::vector<int32_t> numbers;  // kept from list to list
  if (lookup_owned_fleets(name, &numbers)) {
    for (int32_t number : numbers) {
      if (fleets_find(f.get(), number) == RC_OK) list_if_live_and_owned(r.get(), f.get(), name);
    }
  } else {
    for (int rc = fleets_first(f.get(), KEY_ORDER); rc == RC_OK;
         rc = fleets_next(f.get(), KEY_ORDER)) {
      list_if_live_and_owned(r.get(), f.get(), name);
    }
  }
  return report_append(r.get());
}

int map_order(const order* o) {
  ReportRecord r(report_new());
  PlanetRecord p(planet_new());
  if (r == nullptr || p == nullptr) return RC_NOMEM;
  char name[NAME_SIZE] = "";
  char centre[NAME_SIZE] = "";
  orders_get_empire_name(name, o);
  orders_get_centre(centre, o);

  char reason = 0;
  char owner[NAME_SIZE];
  if (lookup_find_planet(p.get(), centre) != RC_OK) {
    reason = 'P';
  } else {
    planet_get_owner(owner, p.get());
    if (name[0] == '\0' || !name_equal(owner, name)) reason = 'U';
  }
  if (reason != 0) {
    report_set_kind(r.get(), 'm');
    report_set_empire_name(r.get(), name);
    report_set_centre(r.get(), centre);
    report_set_reason(r.get(), reason);
  } else {
    build_map_view(r.get(), p.get(), name, centre);
  }
  return report_append(r.get());
}
