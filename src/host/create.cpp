// The create command: finds the game, checks that its map can hold its
// planets, creates the empty empire and fleet pairs and the planet pair, and
// fills the planet pair with a generated galaxy.
#include "host/create.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "host/drivers.h"
#include "host/load.h"
#include "record/turn_record.h"
#include "rules/galaxy.h"
#include "rules/tmpmap.h"
#include "services/detail.h"
#include "services/gamlst.h"
#include "services/msg.h"
#include "util/name.h"
#include "util/random.h"
#include "util/result.h"

namespace {

// Creates one empty pair through `create` and reports the outcome under `file`.
int create_pair(int (*create)(const char*), const char* game_dir, const char* file) {
  int rc = create(game_dir);
  switch (rc) {
    case RC_OK:
      msg_file_created(game_dir, file);
      break;
    case RC_IO:
      msg_cannot_create(game_dir, file);
      break;
    case RC_EXISTS:
      msg_file_exists(game_dir, file);
      break;
    default:
      break;
  }
  return rc;
}

// Closes what create_planets opened and returns `rc`.
int end_planets(int rc) {
  planet_close();
  tmpmap_close();
  return rc;
}

// The first part of create_planets: seeds the generator with `seed`, makes the position
// map and the planet pair and opens the pair.  0, or the failing step's code
// after its message (nothing is left open then).
int begin_planets(const char* game_dir, unsigned seed) {
  random_seed(seed);

  int rc = tmpmap_create(game_dir);
  if (rc != RC_OK) {
    msg_cannot_create(game_dir, "tmpmap");
    return rc;
  }

  rc = planet_create(game_dir);
  if (rc != RC_OK) {
    if (rc == RC_IO) msg_cannot_create(game_dir, "planet.data");
    if (rc == RC_EXISTS) msg_file_exists(game_dir, "planet.data");
    tmpmap_close();
    return rc;
  }
  rc = planet_open(game_dir);
  if (rc != RC_OK) {
    msg_cannot_open(game_dir, "planet.data");
    tmpmap_close();
    return rc;
  }
  msg_file_created(game_dir, "planet.data");
  return RC_OK;
}

// The second part: makes the planets into the open pair and closes it.  The
// pair's close writes back what the file layer still holds, so a full disk
// may show only there: the galaxy then counts as not made.  0, or the
// failing step's code after its message.
int make_planets(const detail* d) {
  // A negative count makes no planets; the summary repeats the count asked for.
  int64_t n = detail_get_planets(d);
  // begin_planets made both the planet pair and the position map anew, and
  // nothing else writes to them until they are closed.
  Galaxy galaxy(d);
  for (int64_t i = 1; i <= n; ++i) {
    msg_creating_planet(static_cast<long>(i), static_cast<long>(n));
    int rc = galaxy.make_planet();
    if (rc == RC_NOMEM) {
      msg_out_of_memory("creating planets");
      return end_planets(rc);
    }
    if (rc != RC_OK) {
      msg_bad_return(rc, "galaxy_make_planet");
      return end_planets(rc);
    }
  }
  int rc = planet_close();
  tmpmap_close();
  if (rc != RC_OK) {
    msg_bad_return(rc, "planet_close");
    return rc;
  }
  msg_planets_created(static_cast<long>(n));
  return RC_OK;
}

// Map bounds whose locations fit the 16-bit coordinates: x from xmin to
// xmax - 1 (and y alike) within -32768 to 32767.
bool bounds_fit(const detail* d) {
  constexpr int32_t kLow = -32768;
  constexpr int32_t kHigh = 32768;
  return detail_get_xmin(d) >= kLow && detail_get_xmax(d) <= kHigh && detail_get_ymin(d) >= kLow &&
         detail_get_ymax(d) <= kHigh;
}

// The most planets a game may have: far above a game of the default 121
// planets, and small enough that the create and the turns of the largest
// game stay quick (planet.data itself could address about 48 million).
constexpr int32_t kPlanetLimit = 100000;

// Refuses, before any file is made, a detail file whose galaxy cannot be
// made: bounds beyond the coordinates (they would wrap), more planets than a
// game may hold, or more than the map has places (the generator would draw
// for ever).  0, or 10 after the message.
int check_galaxy(const detail* d) {
  if (!bounds_fit(d)) {
    msg_map_bounds(detail_get_xmin(d), detail_get_xmax(d), detail_get_ymin(d), detail_get_ymax(d));
    return RC_BAD;
  }
  if (detail_get_planets(d) > kPlanetLimit) {
    msg_planet_limit(detail_get_planets(d), kPlanetLimit);
    return RC_BAD;
  }
  int64_t locations = galaxy_locations(d);
  if (detail_get_planets(d) > locations) {
    msg_too_many_planets(detail_get_planets(d), static_cast<long long>(locations));
    return RC_BAD;
  }
  return RC_OK;
}

}  // namespace

int create_empires(const char* game_dir) {
  return create_pair(empire_create, game_dir, "empire.data");
}

int create_fleets(const char* game_dir) {
  return create_pair(fleets_create, game_dir, "fleets.data");
}

int create_planets(const detail* d, const char* game_dir) {
  return create_planets_seeded(d, game_dir, static_cast<unsigned>(std::time(nullptr)));
}

int create_planets_seeded(const detail* d, const char* game_dir, unsigned seed) {
  int rc = begin_planets(game_dir, seed);
  return rc != RC_OK ? rc : make_planets(d);
}

int create_run(const char* path, const char* const extra[10]) {
  char game[NAME_SIZE];
  if (create_args(game, extra) == RC_BAD) return RC_BAD;

  char game_dir[GAMLST_DIR_MAX + 1];
  detail* d = nullptr;
  int rc = create_load(game_dir, &d, path, game);
  if (rc != RC_OK) return rc;

  rc = check_galaxy(d);
  if (rc != RC_OK) {
    detail_close(d);
    return rc;
  }

  // The create keeps a record of its seed and of the tables it made.
  unsigned seed = static_cast<unsigned>(std::time(nullptr));
  bool recorded = false;
  rc = create_record_begin(game_dir, game, seed, &recorded);
  if (rc != RC_OK) {
    detail_close(d);
    return rc;
  }

  // A step that finds its files made already, or cannot make them, stops the
  // command with its message and status 0 as ever; a galaxy that was begun but
  // could not be stored whole fails the command with the failure's code.  A
  // recorded create that did not make every table leaves a half-made game,
  // which it says (status 11 unless a failure's code came first).
  bool made = false;
  if (create_empires(game_dir) == RC_OK && create_fleets(game_dir) == RC_OK &&
      begin_planets(game_dir, seed) == RC_OK) {
    rc = make_planets(d);
    made = rc == RC_OK;
  }
  msg_finished();
  if (recorded) {
    int end = create_record_end(game_dir, game, made);
    if (rc == RC_OK) rc = end;
  }
  detail_close(d);
  return rc;
}
