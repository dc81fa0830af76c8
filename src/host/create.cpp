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
#include "host/turn_record.h"
#include "rules/galaxy.h"
#include "rules/tmpmap.h"
#include "services/detail.h"
#include "services/gamlst.h"
#include "services/msg.h"
#include "util/name.h"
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
  srandom(seed);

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

  // A negative count makes no planets; the summary repeats the count asked for.
  int64_t n = detail_get_planets(d);
  for (int64_t i = 1; i <= n; ++i) {
    msg_creating_planet(static_cast<long>(i), static_cast<long>(n));
    rc = galaxy_make_planet(d);
    if (rc == RC_NOMEM) {
      msg_out_of_memory("creating planets");
      return end_planets(rc);
    }
    if (rc != RC_OK) {
      msg_bad_return(rc, "galaxy_make_planet");
      return end_planets(rc);
    }
  }
  msg_planets_created(static_cast<long>(n));
  return end_planets(RC_OK);
}

int create_run(const char* path, const char* const extra[10]) {
  char game[NAME_SIZE];
  if (create_args(game, extra) == RC_BAD) return RC_BAD;

  char game_dir[GAMLST_DIR_MAX + 1];
  detail* d = nullptr;
  int rc = create_load(game_dir, &d, path, game);
  if (rc != RC_OK) return rc;

  // More planets than places would keep the generator drawing for ever: refuse
  // before any file is made.
  int64_t locations = galaxy_locations(d);
  if (detail_get_planets(d) > locations) {
    msg_too_many_planets(detail_get_planets(d), static_cast<long long>(locations));
    detail_close(d);
    return RC_BAD;
  }

  // The create keeps a record of its seed and of the tables it made.
  unsigned seed = static_cast<unsigned>(std::time(nullptr));
  bool recorded = false;
  rc = create_record_begin(game_dir, game, seed, &recorded);
  if (rc != RC_OK) {
    detail_close(d);
    return rc;
  }
  bool made = false;
  if (create_empires(game_dir) == RC_OK && create_fleets(game_dir) == RC_OK) {
    made = create_planets_seeded(d, game_dir, seed) == RC_OK;
  }
  msg_finished();
  rc = recorded ? create_record_end(game_dir, game, made) : RC_OK;
  detail_close(d);
  return rc;
}
