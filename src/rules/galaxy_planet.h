// The making of one planet, shared by galaxy_make_planet and Galaxy: the
// draws and writes of a planet with the tests of a drawn name and location
// given by the caller.
#pragma once

#include <cstdint>

#include "data/planet.h"
#include "rules/galaxy.h"
#include "rules/tmpmap.h"
#include "util/name.h"
#include "util/result.h"

// One planet into the open planet file, a name for which `name_taken` says
// no and a location for which `place_taken` says no, the latter added to the
// position map: the draws and writes galaxy_make_planet makes.  `p` is the
// record to fill, stored by `store` (planet_write, or planet_write_new where
// the name test is a test of every stored name).
template <class NameTaken, class PlaceTaken>
int galaxy_planet_with(const detail* d, planet* p, NameTaken name_taken, PlaceTaken place_taken,
                       int (*store)(planet*)) {
  char name[NAME_SIZE];
  do {
    galaxy_make_name(name);
  } while (name_taken(name));

  location loc;
  do {
    loc = galaxy_make_location(d);
  } while (place_taken(loc));
  int rc = tmpmap_add(loc);
  if (rc != RC_OK) return rc;

  int32_t production = galaxy_make_production();
  int32_t ships = galaxy_make_ships(production);

  planet_set_name(p, name);
  planet_set_location(p, loc);
  planet_set_production(p, production);
  planet_set_ships(p, ships);
  return store(p);
}
