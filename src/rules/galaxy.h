// The galaxy generator of a new game: pronounceable planet names, locations
// inside the map, production and garrisons, and the making of one planet.
//
// Every value comes from random_next() (util/random.h), drawn in a fixed
// order, so a run seeded with the same value makes the same galaxy byte for
// byte.
#pragma once

#include <cstdint>
#include <memory>

#include "util/location.h"

struct detail;

// Fills `buf` (16 bytes) with a name of 3 to 15 letters, the first one in
// upper case, followed by zero bytes, and returns `buf`.  Whether the name is
// taken already is not looked at here.
char* galaxy_make_name(char* buf);

// A location inside the bounds of `d`: x from xmin to xmax - 1 and y from ymin
// to ymax - 1, each cut to its low 16 bits.  Needs xmin < xmax and ymin < ymax
// (the detail reader guarantees both).  Collisions are not looked at here.
location galaxy_make_location(const detail* d);

// A production of 0 to 15.
int32_t galaxy_make_production();

// An initial garrison for a planet of `production` (0 or more; a negative one
// counts as 0): 1 to production + 15 ships.
int32_t galaxy_make_ships(int32_t production);

// How many distinct locations galaxy_make_location can give for `d`: for each
// axis the width of the bounds, at most 65536 (the coordinates are 16 bits).
int64_t galaxy_locations(const detail* d);

// Makes one new planet and adds it to the open planet file: a name that no
// stored planet has in any letter case, a location the position map does not
// hold yet (added to the map), a production and a garrison, no owner.
// 0; 9 when there is no memory for the record; or the code of the map or
// planet write that failed, so that a galaxy is never taken for complete when
// a planet or its location was not stored.
int galaxy_make_planet(const detail* d);

// A galaxy made whole into a new planet file: the same draws, planets and
// map entries as galaxy_make_planet one after the other, but the names and
// locations made so far are kept here, so that testing a drawn name or place
// costs no search of the planet file or the position map, and each planet is
// stored with planet_write_new (its index entry takes its place when the
// index is next used, without a search).  That holds only
// while the planet file and the position map have nothing but what this
// galaxy made: begin it on a planet file and map that are both empty and
// write to neither of them otherwise until it is done.  (A planet file that
// holds a planet at the first one is seen, and the galaxy made the plain
// way.  The reference host of the test tree makes its galaxies with
// galaxy_make_planet throughout.)
class Galaxy {
 public:
  explicit Galaxy(const detail* d);
  ~Galaxy();
  Galaxy(const Galaxy&) = delete;
  Galaxy& operator=(const Galaxy&) = delete;

  // What galaxy_make_planet(d) does and returns; 9 also when there is no
  // memory for the names and places kept here.  After a failed write the
  // galaxy is over: every later call returns that failure's code at once.
  [[nodiscard]] int make_planet();

 private:
  struct Kept;
  const detail* d_;
  std::unique_ptr<Kept> kept_;
  bool plain_ = false;  // made by galaxy_make_planet
  int failed_ = 0;
};
