// The join and resign orders: an empire enters the game on the first planet
// that was never handed out or targeted, or leaves it, freeing its planets.
#include <cstdint>
#include <cstring>

#include "exchange/orders.h"
#include "rules/lookup.h"
#include "rules/records.h"
#include "rules/rules.h"
#include "util/name.h"
#include "util/result.h"

namespace {

// Production and garrison of a new empire's home planet.
constexpr int32_t kHomeProduction = 15;
constexpr int32_t kHomeShips = 30;

// Reads into `p` the first planet in generation order whose claimed flag is
// clear; false when there is none.  The walk goes on from where the
// previous join of the phase found its planet.
bool first_unclaimed(planet* p) {
  long from = lookup_unclaimed_from();
  int rc = from > 0 ? planet_first_from(p, from) : planet_first(p, FILE_ORDER);
  while (rc == RC_OK && planet_get_claimed(p) != 0) rc = planet_next(p, FILE_ORDER);
  if (rc != RC_OK) return false;
  lookup_note_unclaimed(p->file_offset);
  return true;
}

// A name no empire may take: the empty name is the owner of the planets of
// nobody, a name beginning with a space cannot be told apart in a front end's
// list, and "*" is the recipient that addresses every empire.
bool name_unusable(const char* name) {
  return name[0] == '\0' || name[0] == ' ' || std::strcmp(name, "*") == 0;
}

int refuse_join(report* r, int32_t player_id, char reason) {
  report_set_kind(r, 'j');
  report_set_player_id(r, player_id);
  report_set_reason(r, reason);
  return report_append(r);
}

}  // namespace

int join_order(const order* o) {
  EmpireRecord e(empire_new());
  PlanetRecord p(planet_new());
  ReportRecord r(report_new());
  if (e == nullptr || p == nullptr || r == nullptr) return RC_NOMEM;

  char name[NAME_SIZE] = "";
  orders_get_empire_name(name, o);
  int32_t player_id = orders_get_player_id(o);

  // Such a name is refused as one that is taken; a resigned empire keeps its
  // name until the end-of-turn pack.
  if (name_unusable(name) || empire_find(e.get(), name) == RC_OK) {
    return refuse_join(r.get(), player_id, 'D');
  }
  if (!first_unclaimed(p.get())) return refuse_join(r.get(), player_id, 'F');

  char home[NAME_SIZE];
  planet_get_name(home, p.get());
  empire_clear(e.get());
  empire_set_name(e.get(), name);
  empire_set_homeworld(e.get(), home);
  // The empire and its home planet are stored both or neither: an empire that
  // could not be written gets no planet, and one whose planet could not be
  // written is marked deleted (so that rebuilding an index cannot bring back
  // a record that reached its data file).  Nothing is reported then.
  int rc = empire_write(e.get());
  if (rc == RC_OK) {
    planet_set_owner(p.get(), name);
    planet_set_claimed(p.get(), 1);
    planet_set_production(p.get(), kHomeProduction);
    planet_set_ships(p.get(), kHomeShips);
    rc = planet_write(p.get());
  }
  if (rc != RC_OK) {
    empire_delete(e.get());
    return rc;
  }
  lookup_note_owner(p.get());

  // One record carries the welcome, then the planet list, then the map.
  report_set_kind(r.get(), 'J');
  report_set_player_id(r.get(), player_id);
  report_set_homeworld(r.get(), home);
  rc = report_append(r.get());
  build_planet_list(r.get(), p.get(), name);
  rc = first_failure(rc, report_append(r.get()));
  build_map_view(r.get(), p.get(), name, home);
  return first_failure(rc, report_append(r.get()));
}

int resign_order(const order* o) {
  EmpireRecord e(empire_new());
  PlanetRecord p(planet_new());
  FleetRecord f(fleets_new());
  if (e == nullptr || p == nullptr || f == nullptr) return RC_NOMEM;

  char name[NAME_SIZE] = "";
  orders_get_empire_name(name, o);

  // Deleting flips the bit, so an empire that resigned already is left alone.
  int result = RC_OK;
  if (empire_find(e.get(), name) == RC_OK && empire_deleted(e.get()) == 0) {
    result = empire_delete(e.get());
  }

  // Writing the planet just read leaves the walk right after it.
  char owner[NAME_SIZE];
  for (int rc = planet_first(p.get(), KEY_ORDER); rc == RC_OK;
       rc = planet_next(p.get(), KEY_ORDER)) {
    planet_get_owner(owner, p.get());
    if (!name_equal_nocase(owner, name)) continue;
    planet_set_owner(p.get(), "");
    result = first_failure(result, planet_write(p.get()));
  }

  for (int rc = fleets_first(f.get(), KEY_ORDER); rc == RC_OK;
       rc = fleets_next(f.get(), KEY_ORDER)) {
    fleets_get_owner(owner, f.get());
    if (fleets_deleted(f.get()) == 0 && name_equal_nocase(owner, name)) {
      result = first_failure(result, fleets_delete(f.get()));
    }
  }
  return result;
}
