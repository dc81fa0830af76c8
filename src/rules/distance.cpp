// The distance between two planets: the larger of the two coordinate differences.
#include "data/planet.h"
#include "rules/rules.h"
#include "util/result.h"

namespace {

location location_of(const char* name) {
  planet p{};
  // Any failed lookup yields location{}, so callers cannot tell an unknown name from a planet at
  // that spot.
  if (planet_find(&p, name) != RC_OK) return location{};
  return planet_get_location(&p);
}

int32_t abs_diff(int16_t a, int16_t b) {
  // Widened to 32 bits because -32768 and 32767 differ by 65535, which int16_t cannot hold.
  int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(b);
  return d < 0 ? -d : d;
}

}  // namespace

int32_t planet_distance(const char* a, const char* b) {
  location la = location_of(a);
  location lb = location_of(b);
  return location_distance(la, lb);
}

int32_t location_distance(location la, location lb) {
  int32_t dx = abs_diff(la.x, lb.x);
  int32_t dy = abs_diff(la.y, lb.y);
  // From (0,0) to (3,-7) the differences are 3 and 7, so the distance is 7.
  return dx > dy ? dx : dy;
}
