// The galaxy generator: names from two alternating syllable lists, locations,
// production and garrisons, all from the host's random sequence in a fixed
// order of draws.
#include "rules/galaxy.h"

#include <cstring>

#include "data/planet.h"
#include "rules/tmpmap.h"
#include "services/detail.h"
#include "util/name.h"
#include "util/random.h"
#include "util/result.h"

namespace {

constexpr int kCells = 24;

// A name alternates between a group of list 0 and one of list 1.  Some cells
// of list 1 stand twice, which makes them twice as likely.
constexpr const char* kSyllables[2][kCells] = {
    {"aa", "ae", "ai", "au", "ay", "ar", "ea", "ee", "ei", "eo", "eu", "er",
     "ia", "ie", "io", "iu", "ir", "ue", "oa", "oe", "oi", "oo", "ou", "ur"},
    {"br", "cl", "dr", "fl", "gr", "j",  "kr", "ll", "mn", "ng", "ph", "qu",
     "rr", "sh", "th", "vl", "wr", "xc", "zz", "ch", "ph", "sh", "th", "zh"},
};

constexpr int64_t kCoordinateValues = 65536;

// One coordinate from xmin (or ymin) to one below xmax (or ymax): two draws
// make a value of 0 to 65535, reduced to the width of the bounds.  The width
// of 32-bit bounds needs 64 bits.
int16_t make_coordinate(int32_t low, int32_t high) {
  long a = random_next();
  long b = random_next();
  int64_t u = (a % 32768) * 2 + (b % 2);
  int64_t width = static_cast<int64_t>(high) - low;
  return static_cast<int16_t>(u % width + low);
}

int64_t coordinate_values(int32_t low, int32_t high) {
  int64_t width = static_cast<int64_t>(high) - low;
  return width < kCoordinateValues ? width : kCoordinateValues;
}

}  // namespace

char* galaxy_make_name(char* buf) {
  std::memset(buf, 0, NAME_SIZE);
  long r1 = random_next();
  long r2 = random_next();
  long length = r1 % (r2 % 13 + 1) + 3;
  int list = static_cast<int>(random_next() % 2);
  long written = 0;
  while (written < length) {
    long c = random_next();
    long d = random_next();
    const char* cell = kSyllables[list][c % kCells];
    long letters = static_cast<long>(std::strlen(cell));
    buf[written++] = cell[0];
    if (d % letters != 0 && written < length) buf[written++] = cell[1];
    list = 1 - list;
  }
  buf[0] = static_cast<char>(buf[0] - 'a' + 'A');
  return buf;
}

location galaxy_make_location(const detail* d) {
  location loc;
  loc.x = make_coordinate(detail_get_xmin(d), detail_get_xmax(d));
  loc.y = make_coordinate(detail_get_ymin(d), detail_get_ymax(d));
  return loc;
}

int32_t galaxy_make_production() {
  return static_cast<int32_t>(random_next() % 16);
}

int32_t galaxy_make_ships(int32_t production) {
  int64_t p = production < 0 ? 0 : production;
  long s1 = random_next();
  long s2 = random_next();
  return static_cast<int32_t>(s2 % (p + 1) + s1 % 15 + 1);
}

int64_t galaxy_locations(const detail* d) {
  return coordinate_values(detail_get_xmin(d), detail_get_xmax(d)) *
         coordinate_values(detail_get_ymin(d), detail_get_ymax(d));
}

int galaxy_make_planet(const detail* d) {
  planet* p = planet_new();
  if (p == nullptr) return RC_NOMEM;

  // A planet found by the name test is read into its own record, so the new
  // planet stays unstored and the found one is left as it is.
  char name[NAME_SIZE];
  planet taken{};
  do {
    galaxy_make_name(name);
  } while (planet_find(&taken, name) == RC_OK);

  location loc;
  do {
    loc = galaxy_make_location(d);
  } while (tmpmap_find(loc) == RC_OK);
  int rc = tmpmap_add(loc);
  if (rc != RC_OK) {
    planet_free(p);
    return rc;
  }

  int32_t production = galaxy_make_production();
  int32_t ships = galaxy_make_ships(production);

  planet_set_name(p, name);
  planet_set_location(p, loc);
  planet_set_production(p, production);
  planet_set_ships(p, ships);
  rc = planet_write(p);
  planet_free(p);
  return rc;
}
