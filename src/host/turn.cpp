// The turn command: load the game, open its files, run the phases that the
// detail file leaves switched on, close and pack.
#include "host/turn.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "data/table_names.h"
#include "exchange/report.h"
#include "host/drivers.h"
#include "host/load.h"
#include "record/turn_record.h"
#include "rules/rules.h"
#include "services/detail.h"
#include "services/gamlst.h"
#include "services/log.h"
#include "services/msg.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/name.h"
#include "util/random.h"
#include "util/result.h"

namespace {

// A table's open and pack operations and its two file names.
struct Table {
  int (*open)(const char*);
  int (*pack)(const char*);
  bool (*consistent)();
  const char* data;
  const char* index;
  const char* op;
};

constexpr Table kEmpires{empire_open,       empire_pack,        empire_consistent,
                         kEmpireFiles.data, kEmpireFiles.index, "empire_open"};
constexpr Table kPlanets{planet_open,       planet_pack,        planet_consistent,
                         kPlanetFiles.data, kPlanetFiles.index, "planet_open"};
constexpr Table kFleets{fleets_open,      fleets_pack,       fleets_consistent,
                        kFleetFiles.data, kFleetFiles.index, "fleets_open"};

// How the opening of a table pair went, told once the turn's record is
// sealed (open_table).
struct Opening {
  int rc = RC_OK;
  bool rebuilt = false;  // its index was missing and was built again
  bool sound = true;     // the index agrees with the data file
};

// Opens a pair.  A pack that was cut short after its new data file was in
// place leaves the pair without an index; packing it again builds the index
// from the data file, so the game goes on instead of being stuck, and the
// operator is told.  The pack changes files: the turn's record is sealed
// first (*sealed false if that failed; the pair is not opened then).
int open_pair(const Table& t, const char* game_dir, Opening* o, bool* sealed) {
  int rc = t.open(game_dir);
  if (rc != RC_IO) return rc;
  char data[128];
  char index[128];
  std::snprintf(data, sizeof data, "%s%s", game_dir, t.data);
  std::snprintf(index, sizeof index, "%s%s", game_dir, t.index);
  if (!file_exists(data) || file_exists(index)) return rc;
  if (turn_record_seal(game_dir) != RC_OK) {
    *sealed = false;
    return RC_IO;
  }
  if (t.pack(game_dir) != RC_OK) return rc;
  o->rebuilt = true;
  return t.open(game_dir);
}

// Opens one table pair, checking its index against its data file, without
// a word yet (see say_opening).
Opening open_table(const Table& t, const char* game_dir, bool* sealed) {
  Opening o;
  o.rc = open_pair(t, game_dir, &o, sealed);
  if (o.rc == RC_OK) o.sound = t.consistent();
  return o;
}

// Reports the opening of a pair under the data file's name.
void say_opening(const Table& t, const char* game_dir, const Opening& o) {
  const char* file = t.data;
  if (o.rebuilt) msg_index_rebuilt(game_dir, t.index);
  switch (o.rc) {
    case RC_OK:
      msg_file_opened(game_dir, file);
      if (!o.sound) msg_index_inconsistent(game_dir, t.index);
      break;
    case RC_IO:
      msg_cannot_open(game_dir, file);
      break;
    case RC_MAGIC:
      msg_bad_header(game_dir, file);
      break;
    default:
      msg_bad_return(o.rc, t.op);
      break;
  }
}

// Creates and opens the turn's report under its scratch name, once the
// previous report.data is gone; 0, or the failing step's code after its
// message.  The messages name report.data, the file the turn makes.
int open_report(const char* game_dir) {
  char delivered[128];
  char scratch[128];
  std::snprintf(delivered, sizeof delivered, "%sreport.data", game_dir);
  std::snprintf(scratch, sizeof scratch, "%s%s", game_dir, kReportScratch);
  // A scratch report is left only by a turn that never finished: garbage.
  if (file_exists(scratch)) file_remove(scratch);
  // A name in the way that is not a readable file (a dangling link, say)
  // could never be replaced by the report: it cannot be created.
  int rc = file_exists(delivered)      ? RC_EXISTS
           : file_in_the_way(delivered) ? RC_IO
                                        : report_create_as(game_dir, kReportScratch);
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
  rc = report_open_as(game_dir, kReportScratch);
  if (rc != RC_OK) {
    msg_cannot_open(game_dir, "report.data");
    file_remove(scratch);
  }
  return rc;
}

}  // namespace

int turn_open(detail** out, char* game_dir, const char* path, const char* game, unsigned seed) {
  int rc = game_load(game_dir, out, path, game, msg_turn_module);
  if (rc != RC_OK) return rc;
  rc = turn_record_begin(game_dir, game, seed, out);
  if (rc != RC_OK) {
    detail_close(*out);
    *out = nullptr;
    gamlst_close();
    return rc;
  }

  // The pairs are opened and checked (reading only) while the record's files
  // go to the disk; the record is sealed before the report, the first file
  // the turn changes, and the openings are told once it is (a record that
  // cannot be written is all a turn says).  `opened` counts the pairs open, so a failure closes just those.
  static constexpr const Table* kPairs[] = {&kEmpires, &kPlanets, &kFleets};
  Opening openings[3];
  int opened = 0;
  bool sealed = true;
  for (const Table* t : kPairs) {
    openings[opened] = open_table(*t, game_dir, &sealed);
    rc = openings[opened].rc;
    if (rc != RC_OK) break;
    ++opened;
  }
  if (rc == RC_OK) sealed = turn_record_seal(game_dir) == RC_OK;
  if (!sealed) {
    rc = RC_IO;
  } else {
    int tried = rc == RC_OK ? opened : opened + 1;  // the failed one too
    for (int i = 0; i < tried; ++i) say_opening(*kPairs[i], game_dir, openings[i]);
  }
  if (rc == RC_OK) rc = open_report(game_dir);
  if (rc != RC_OK) {
    if (opened >= 3) fleets_close();
    if (opened >= 2) planet_close();
    if (opened >= 1) empire_close();
    turn_record_drop(game_dir, game);
    detail_close(*out);
    *out = nullptr;
    gamlst_close();
    return rc;
  }

  random_seed(seed);
  return RC_OK;
}

namespace {

// Reports a step that failed, a phase (one of its writes of a game file
// failed; the turn goes on with the next phase) or a closing step, and keeps
// the first failure in `first`.
void turn_step(int* first, int rc, const char* op) {
  if (rc == RC_OK) return;
  msg_bad_return(rc, op);
  if (*first == RC_OK) *first = rc;
}

}  // namespace

int turn_close(detail* d, const char* game_dir) {
  msg_finished();
  int rc = RC_OK;
  turn_step(&rc, report_close(), "report_close");
  turn_step(&rc, fleets_close(), "fleets_close");
  turn_step(&rc, fleets_pack(game_dir), "fleets_pack");
  gamlst_close();
  turn_step(&rc, planet_close(), "planet_close");
  turn_step(&rc, empire_close(), "empire_close");
  turn_step(&rc, empire_pack(game_dir), "empire_pack");
  detail_close(d);
  return rc;
}

int turn_run(const char* path, const char* const extra[10]) {
  return turn_run_seeded(path, extra, static_cast<unsigned>(std::time(nullptr)));
}

int turn_run_seeded(const char* path, const char* const extra[10], unsigned seed) {
  char game[NAME_SIZE];
  int rc = turn_args(game, extra);
  if (rc != RC_OK) return rc;
  return turn_play(path, game, seed);
}

int turn_run_again(const char* path, const char* game, long turn, unsigned seed) {
  turn_record_again(turn);
  int rc = turn_play(path, game, seed);
  turn_record_again(-1);
  return rc;
}

int turn_play(const char* path, const char* game, unsigned seed) {
  int rc = RC_OK;
  detail* d = nullptr;
  char game_dir[GAMLST_DIR_MAX + 1];
  rc = turn_open(&d, game_dir, path, game, seed);
  if (rc != RC_OK) return rc;

  // A turn in which a game file could not be written does not end with 0.
  int failed = RC_OK;
  if (detail_get_movement_phase(d) != 0) turn_step(&failed, phase_movement(d), "phase_movement");
  if (detail_get_orders_phase(d) != 0) {
    turn_step(&failed, phase_orders(d, turn_record_orders_dir()), "phase_orders");
  }
  if (detail_get_production_phase(d) != 0) {
    turn_step(&failed, phase_production(), "phase_production");
  }
  if (detail_get_victory_phase(d) != 0) turn_step(&failed, phase_victory(), "phase_victory");

  rc = turn_close(d, game_dir);
  if (rc == RC_OK) rc = failed;
  // Only a turn whose every step went through is finished; any other keeps
  // its record unfinished, so that no retry plays it a second time.
  if (rc == RC_OK) rc = turn_record_finish(game_dir);
  if (rc != RC_OK) turn_record_unfinished(game);
  return rc;
}
