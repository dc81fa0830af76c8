// The production phase: every owned planet builds its production in ships.
#include "data/planet.h"
#include "rules/rules.h"
#include "services/msg.h"
#include "util/coding.h"
#include "util/name.h"
#include "util/result.h"

// Walks the planet table in key order, adding production to ships in one reused record and writing
// owned planets back.
int phase_production() {
  int result = RC_OK;
  planet p{};
  for (int rc = planet_first(&p, KEY_ORDER); rc == RC_OK; rc = planet_next(&p, KEY_ORDER)) {
    char name[NAME_SIZE];
    planet_get_name(name, &p);
    msg_processing_production(name);
    char owner[NAME_SIZE];
    planet_get_owner(owner, &p);
    // A planet without an owner has been announced by now, but it neither grows nor is rewritten.
    if (owner[0] == '\0') continue;
    planet_set_ships(&p, wrap_add(planet_get_ships(&p), planet_get_production(&p)));
    // Write results of 0, 3, 0 leave 3.
    result = first_failure(result, planet_write(&p));
  }
  msg_planets_processed();
  return result;
}
