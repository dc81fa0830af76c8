// The galaxy generator: names from two alternating syllable lists, locations,
// production and garrisons, all from the host's random sequence in a fixed
// order of draws.
#include "rules/galaxy.h"

#include <cstring>

#include "data/planet.h"
#include "rules/galaxy_planet.h"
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

// The cells with their lengths, worked out once.
struct Syllable {
  char letters[2];
  long length;
};

constexpr Syllable syllable(const char* cell) {
  return cell[1] == '\0' ? Syllable{{cell[0], '\0'}, 1} : Syllable{{cell[0], cell[1]}, 2};
}

struct SyllableTable {
  Syllable cells[2][kCells];
};

constexpr SyllableTable make_syllables() {
  SyllableTable t{};
  for (int list = 0; list < 2; ++list) {
    for (int c = 0; c < kCells; ++c) t.cells[list][c] = syllable(kSyllables[list][c]);
  }
  return t;
}

constexpr SyllableTable kSyllableTable = make_syllables();
constexpr const Syllable (&kCellsOf)[2][kCells] = kSyllableTable.cells;

constexpr int64_t kCoordinateValues = 65536;

// One coordinate from xmin (or ymin) to one below xmax (or ymax): two draws
// make a value of 0 to 65535, reduced to the width of the bounds.  The width
// of 32-bit bounds needs 64 bits.
int16_t make_coordinate(int32_t low, int32_t high) {
  long a = random_next();
  long b = random_next();
  // (Every value is below 2^31: masks give the remainders.)
  int64_t u = (a & 32767) * 2 + (b & 1);
  int64_t width = static_cast<int64_t>(high) - low;
  // u is below 65536, so a map of up to that width needs only a 32-bit
  // division.
  int64_t v = width > 0 && width <= kCoordinateValues
                  ? static_cast<uint32_t>(u) % static_cast<uint32_t>(width)
                  : u % width;
  return static_cast<int16_t>(v + low);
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
  // Every value is below 2^31, so 32-bit divisions give the same.
  long length = static_cast<uint32_t>(r1) % (static_cast<uint32_t>(r2) % 13 + 1) + 3;
  int list = static_cast<int>(random_next() & 1);
  long written = 0;
  while (written < length) {
    long c = random_next();
    long d = random_next();
    const Syllable& cell = kCellsOf[list][static_cast<uint32_t>(c) % kCells];
    buf[written++] = cell.letters[0];
    // d mod the cell's length, which is 1 or 2.
    if (cell.length == 2 && (d & 1) != 0 && written < length) buf[written++] = cell.letters[1];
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
  return static_cast<int32_t>(random_next() & 15);
}

int32_t galaxy_make_ships(int32_t production) {
  int64_t p = production < 0 ? 0 : production;
  long s1 = random_next();
  long s2 = random_next();
  // p + 1 is at most 2^31, as s2 is below it: a 32-bit division does.
  int64_t kept = static_cast<uint32_t>(s2) % static_cast<uint32_t>(p + 1);
  return static_cast<int32_t>(kept + static_cast<uint32_t>(s1) % 15 + 1);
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
  planet taken{};
  int rc = galaxy_planet_with(
      d, p, [&taken](const char* name) { return planet_find(&taken, name) == RC_OK; },
      [](location loc) { return tmpmap_find(loc) == RC_OK; }, planet_write);
  planet_free(p);
  return rc;
}
