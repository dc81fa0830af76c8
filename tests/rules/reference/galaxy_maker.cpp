// The reference host's galaxy: planet by planet with galaxy_make_planet, the
// name tested by a search of the planet file and the location by the
// position map, as the straightforward generator does.
#include "rules/galaxy.h"

struct Galaxy::Kept {};

Galaxy::Galaxy(const detail* d) : d_(d) {}

Galaxy::~Galaxy() = default;

int Galaxy::make_planet() {
  return galaxy_make_planet(d_);
}
