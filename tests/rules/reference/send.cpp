// The reference send order: every planet found by name in the table, as many
// times as the order needs it, the way the host did before its lookups (the
// host's sends are compared with these).
#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/orders.h"
#include "exchange/report.h"
#include "rules/lookup.h"
#include "rules/rules.h"
#include "services/detail.h"
#include "services/msg.h"
#include "util/coding.h"
#include "util/name.h"
#include "util/result.h"

namespace {

// The first test the order fails, as the refusal's reason letter, or 0 when
// it passes all of them.  `distance` receives the distance once it is known.
char send_refusal(const char* empire_name, const char* origin, const char* destination,
                  int32_t ships, int32_t maxdist, int32_t* distance) {
  planet dest{};
  if (planet_find(&dest, destination) != RC_OK) return 'D';
  planet orig{};
  if (planet_find(&orig, origin) != RC_OK) return 'O';
  // The empty name owns nothing: it is the owner of the planets of nobody.
  if (empire_name[0] == '\0' || !name_equal(orig.owner, empire_name)) return 'U';
  if (ships <= 0 || planet_get_ships(&orig) < ships) return 'S';
  *distance = location_distance(orig.loc, dest.loc);  // the planets just found
  if (*distance > maxdist) return 'M';
  return 0;
}

// The number for a new fleet: one above the highest in the file, deleted
// fleets included, or 1 for an empty file.
int32_t next_fleet_number() {
  fleet last{};
  if (fleets_last(&last, KEY_ORDER) != RC_OK) return 1;
  return wrap_add(fleets_get_number(&last), 1);
}

}  // namespace

int send_order(const order* o, const detail* d) {
  char empire_name[NAME_SIZE];
  char origin[NAME_SIZE];
  char destination[NAME_SIZE];
  name_get(empire_name, o->empire_name);
  name_get(origin, o->origin);
  name_get(destination, o->destination);
  int32_t ships = o->ships;

  report r{};
  int32_t distance = 0;
  char reason =
      send_refusal(empire_name, origin, destination, ships, detail_get_maxdist(d), &distance);
  if (reason != 0) {
    report_set_kind(&r, 's');
    report_set_empire_name(&r, empire_name);
    report_set_origin(&r, origin);
    report_set_destination(&r, destination);
    report_set_ships(&r, ships);
    report_set_reason(&r, reason);
    return report_append(&r);
  }

  // From here on both planets carry their stored names.
  planet dest{};
  planet orig{};
  planet_find(&dest, destination);
  planet_get_name(destination, &dest);
  planet_find(&orig, origin);
  planet_get_name(origin, &orig);

  fleet f{};
  int32_t number = next_fleet_number();
  fleets_set_number(&f, number);
  fleets_set_owner(&f, empire_name);
  fleets_set_origin(&f, origin);
  fleets_set_destination(&f, destination);
  fleets_set_ships(&f, ships);
  fleets_set_distance(&f, distance);
  // Ships leave the origin only in a fleet that was stored: one that could not
  // be written, or whose number wrapped onto a fleet still in the file, would
  // take them nowhere.  Nothing changes then and no fleet is reported; a
  // record that reached the data file without its index entry is marked
  // deleted, so that rebuilding the index cannot bring it to life.  Likewise
  // the fleet is called off when the origin cannot be written without its ships.
  int rc = fleets_write(&f);
  lookup_note_fleet(&f, rc);
  if (rc == RC_DUPLICATE) {  // a wrapped number still in use: the order is refused
    msg_fleet_number_taken(empire_name, origin, number);
    return RC_OK;
  }
  if (rc == RC_OK) {
    planet_set_ships(&orig, wrap_sub(planet_get_ships(&orig), ships));
    rc = planet_write(&orig);
  }
  if (rc != RC_OK) {
    fleets_delete(&f);
    return rc;
  }

  // Read the destination again: when it is the origin itself, the copy read
  // above still holds the ships just taken off.
  planet_find(&dest, destination);
  planet_set_claimed(&dest, 1);
  rc = planet_write(&dest);

  report_set_kind(&r, 'S');
  report_set_empire_name(&r, empire_name);
  report_set_fleet_number(&r, number);
  report_set_origin(&r, origin);
  report_set_destination(&r, destination);
  report_set_ships(&r, ships);
  return first_failure(rc, report_append(&r));
}
