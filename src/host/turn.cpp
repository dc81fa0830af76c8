// The turn command: load the game, open its files, run the phases that the
// detail file leaves switched on, close and pack.
#include "host/turn.h"

#include <cstdlib>
#include <ctime>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/report.h"
#include "host/drivers.h"
#include "host/load.h"
#include "rules/rules.h"
#include "services/detail.h"
#include "services/gamlst.h"
#include "services/msg.h"
#include "util/name.h"
#include "util/result.h"

namespace {

// Opens one table pair and reports the outcome under the data file's name.
int open_table(int (*open)(const char*), const char* game_dir, const char* file, const char* op) {
  int rc = open(game_dir);
  switch (rc) {
    case RC_OK:
      msg_file_opened(game_dir, file);
      break;
    case RC_IO:
      msg_cannot_open(game_dir, file);
      break;
    case RC_MAGIC:
      msg_bad_header(game_dir, file);
      break;
    default:
      msg_bad_return(rc, op);
      break;
  }
  return rc;
}

// Creates and opens report.data; 0, or the failing step's code after its message.
int open_report(const char* game_dir) {
  int rc = report_create(game_dir);
  switch (rc) {
    case RC_OK:
      break;
    case RC_IO:
      msg_cannot_create(game_dir, "report.data");
      return rc;
    case RC_EXISTS:
      msg_file_exists(game_dir, "report.data");
      return rc;
    default:
      // The report file's operations are named as one in this message.
      msg_bad_return(rc, "report_open");
      return rc;
  }
  rc = report_open(game_dir);
  if (rc != RC_OK) msg_cannot_open(game_dir, "report.data");
  return rc;
}

}  // namespace

int turn_open(detail** out, char* game_dir, const char* path, const char* game) {
  int rc = game_load(game_dir, out, path, game, msg_turn_module);
  if (rc != RC_OK) return rc;

  // How many of the three pairs are open, so a failure closes just those.
  int opened = 0;
  rc = open_table(empire_open, game_dir, "empire.data", "empire_open");
  if (rc == RC_OK) {
    ++opened;
    rc = open_table(planet_open, game_dir, "planet.data", "planet_open");
  }
  if (rc == RC_OK) {
    ++opened;
    rc = open_table(fleets_open, game_dir, "fleets.data", "fleets_open");
  }
  if (rc == RC_OK) {
    ++opened;
    rc = open_report(game_dir);
  }
  if (rc != RC_OK) {
    if (opened >= 3) fleets_close();
    if (opened >= 2) planet_close();
    if (opened >= 1) empire_close();
    detail_close(*out);
    *out = nullptr;
    gamlst_close();
    return rc;
  }

  ::srandom(static_cast<unsigned>(std::time(nullptr)));
  return RC_OK;
}

void turn_close(detail* d, const char* game_dir) {
  msg_finished();
  report_close();
  fleets_close();
  fleets_pack(game_dir);
  gamlst_close();
  planet_close();
  empire_close();
  empire_pack(game_dir);
  detail_close(d);
}

int turn_run(const char* path, const char* const extra[10]) {
  char game[NAME_SIZE];
  int rc = turn_args(game, extra);
  if (rc != RC_OK) return rc;

  detail* d = nullptr;
  char game_dir[GAMLST_DIR_MAX + 1];
  rc = turn_open(&d, game_dir, path, game);
  if (rc != RC_OK) return rc;

  if (detail_get_movement_phase(d) != 0) phase_movement(d);
  if (detail_get_orders_phase(d) != 0) phase_orders(d, game_dir);
  if (detail_get_production_phase(d) != 0) phase_production();
  if (detail_get_victory_phase(d) != 0) phase_victory();

  turn_close(d, game_dir);
  return RC_OK;
}
