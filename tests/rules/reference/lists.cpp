// The reference information orders: every planet list, fleet list and map
// as the literal walk of its whole table, the way the host made them before
// its lookups (the host's lists are compared with these).
#include <cstdint>

#include "exchange/orders.h"
#include "rules/records.h"
#include "rules/rules.h"
#include "util/name.h"
#include "util/result.h"

void build_planet_list(report* r, planet* work, const char* empire) {
  // The names are copied first: a caller may pass fields of `work` itself.
  char owner_wanted[NAME_SIZE];
  name_set(owner_wanted, empire);
  report_set_kind(r, 'P');
  report_set_empire_name(r, owner_wanted);

  // The empty name owns nothing: the planets of nobody are no one's list.
  if (owner_wanted[0] == '\0') return;
  char owner[NAME_SIZE];
  char name[NAME_SIZE];
  for (int rc = planet_first(work, KEY_ORDER); rc == RC_OK; rc = planet_next(work, KEY_ORDER)) {
    planet_get_owner(owner, work);
    if (!name_equal(owner, owner_wanted)) continue;
    planet_get_name(name, work);
    report_add_entry(r);
    report_set_entry_name(r, name);
    report_set_location(r, planet_get_location(work));
    report_set_production(r, planet_get_production(work));
    report_set_ships(r, planet_get_ships(work));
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

  // planet_distance finds the walked planet last, which leaves the walk
  // right after it.
  char name[NAME_SIZE];
  for (int rc = planet_first(work, KEY_ORDER); rc == RC_OK; rc = planet_next(work, KEY_ORDER)) {
    planet_get_name(name, work);
    if (planet_distance(middle, name) > kMapRadius) continue;
    report_add_entry(r);
    report_set_entry_name(r, name);
    report_set_location(r, planet_get_location(work));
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

  char owner[NAME_SIZE];
  char origin[NAME_SIZE];
  char destination[NAME_SIZE];
  for (int rc = fleets_first(f.get(), KEY_ORDER); rc == RC_OK;
       rc = fleets_next(f.get(), KEY_ORDER)) {
    fleets_get_owner(owner, f.get());
    // As with planets, the empty name owns no fleet.
    if (fleets_deleted(f.get()) != 0 || name[0] == '\0' || !name_equal(owner, name)) continue;
    fleets_get_origin(origin, f.get());
    fleets_get_destination(destination, f.get());
    report_add_entry(r.get());
    report_set_fleet_number(r.get(), fleets_get_number(f.get()));
    report_set_origin(r.get(), origin);
    report_set_destination(r.get(), destination);
    report_set_ships(r.get(), fleets_get_ships(f.get()));
    report_set_distance(r.get(), fleets_get_distance(f.get()));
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
  if (planet_find(p.get(), centre) != RC_OK) {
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
