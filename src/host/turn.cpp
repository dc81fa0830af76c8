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
#include "data/table_check.h"
#include "record/record.h"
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
  int layout;  // its place in kTableLayouts
  const char* data;
  const char* index;
  const char* op;
};

constexpr Table kEmpires{empire_open,       empire_pack,        empire_consistent, 0,
                         kEmpireFiles.data, kEmpireFiles.index, "empire_open"};
constexpr Table kPlanets{planet_open,       planet_pack,        planet_consistent, 1,
                         kPlanetFiles.data, kPlanetFiles.index, "planet_open"};
constexpr Table kFleets{fleets_open,      fleets_pack,       fleets_consistent, 2,
                        kFleetFiles.data, kFleetFiles.index, "fleets_open"};

// How the opening of a table pair went, told once the turn's record is
// sealed (open_table).
struct Opening {
  int rc = RC_OK;
  bool rebuilt = false;  // its index was missing and was built again
  Problem damage;        // with rc RC_DAMAGED: the first damage of the pair
  bool open = false;     // the pair is open
};

// Whether the pair's data file and its index are there.
struct Present {
  bool data, index;
};
Present present(const Table& t, const char* game_dir) {
  char data[128];
  char index[128];
  std::snprintf(data, sizeof data, "%s%s", game_dir, t.data);
  std::snprintf(index, sizeof index, "%s%s", game_dir, t.index);
  return {file_exists(data), file_exists(index)};
}

// True when the pair's data file is there and its index is not.
bool index_missing(const Table& t, const char* game_dir) {
  Present p = present(t, game_dir);
  return p.data && !p.index;
}

// True when the pair's index is there and its data file is not.
bool data_lost(const Table& t, const char* game_dir) {
  Present p = present(t, game_dir);
  return !p.data && p.index;
}

// Opens a pair.  A pack that was cut short after its new data file was in
// place leaves the pair without an index; packing it again builds the index
// from the data file, so the game goes on instead of being stuck, and the
// operator is told.  The pack changes files: the turn's record is sealed
// first (*sealed false if that failed; the pair is not opened then).  A
// data file that is not whole is refused (RC_DAMAGED, its first damage in
// *o) before anything is built from it.
int open_pair(const Table& t, const char* game_dir, Opening* o, bool* sealed) {
  int rc = t.open(game_dir);
  if (rc != RC_IO || !index_missing(t, game_dir)) return rc;
  // Its index is built from the data file only when that is whole.
  TableCheck c = table_check(game_dir, t.layout);
  if (c.data_damaged && !c.problems.empty()) {
    o->damage = c.problems.front();
    return RC_DAMAGED;
  }
  if (turn_record_seal(game_dir) != RC_OK) {
    *sealed = false;
    return RC_IO;
  }
  if (t.pack(game_dir) != RC_OK) return rc;
  o->rebuilt = true;
  return t.open(game_dir);
}

// Opens one table pair, checking its index against its data file, without
// a word yet (see say_opening).  A damaged pair is left open with RC_DAMAGED
// and its first damage; playing it would spread the damage (or stop halfway
// the same way at every try), so the turn refuses the game.
Opening open_table(const Table& t, const char* game_dir, bool* sealed) {
  Opening o;
  o.rc = open_pair(t, game_dir, &o, sealed);
  if (o.rc != RC_OK) return o;
  o.open = true;
  if (t.consistent()) return o;
  o.rc = RC_DAMAGED;
  // The files as they stand say what is wrong (the pair has written nothing).
  TableCheck c = table_check(game_dir, t.layout);
  if (!c.problems.empty()) {
    o.damage = c.problems.front();
  } else {
    o.damage = {std::string(game_dir) + t.index, 0, "the index does not match its data file"};
  }
  return o;
}

// Reports the opening of a pair under the data file's name.
void say_opening(const Table& t, const char* game_dir, const Opening& o) {
  const char* file = t.data;
  if (o.rebuilt) msg_index_rebuilt(game_dir, t.index);
  switch (o.rc) {
    case RC_OK:
      msg_file_opened(game_dir, file);
      break;
    case RC_DAMAGED:
      msg_table_damaged(o.damage.file.c_str(), o.damage.offset, o.damage.what.c_str());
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

// Removes a scratch report, if one is there: a turn that failed or never
// finished left it.
void drop_report(const char* game_dir) {
  char scratch[128];
  std::snprintf(scratch, sizeof scratch, "%s%s", game_dir, kReportScratch);
  if (file_in_the_way(scratch)) (void)file_remove(scratch);
}

// Creates and opens the turn's report under its scratch name, once the
// previous report.data is gone; 0, or the failing step's code after its
// message.  The messages name report.data, the file the turn makes.
int open_report(const char* game_dir) {
  char delivered[128];
  char scratch[128];
  std::snprintf(delivered, sizeof delivered, "%sreport.data", game_dir);
  std::snprintf(scratch, sizeof scratch, "%s%s", game_dir, kReportScratch);
  drop_report(game_dir);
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
  // cannot be written is all a turn says).  A failure closes just the pairs
  // that are open.
  static constexpr const Table* kPairs[] = {&kEmpires, &kPlanets, &kFleets};
  Opening openings[3];
  bool tried[3] = {false, false, false};
  bool open[3] = {false, false, false};  // to be closed on failure
  bool sealed = true;
  // A pair whose index is missing is opened last: building its index
  // changes the game, so every other pair is checked before.  Which pairs
  // those are is settled once, so that every pair is opened in one of the
  // passes whatever a second look at the files would say.
  bool last[3];
  for (int i = 0; i < 3; ++i) last[i] = index_missing(*kPairs[i], game_dir);
  for (int pass = 0; pass < 2 && rc == RC_OK; ++pass) {
    for (int i = 0; i < 3 && rc == RC_OK; ++i) {
      if (last[i] != (pass == 1)) continue;
      openings[i] = open_table(*kPairs[i], game_dir, &sealed);
      tried[i] = true;
      rc = openings[i].rc;
      open[i] = openings[i].open;
    }
  }
  if (rc == RC_OK) sealed = turn_record_seal(game_dir) == RC_OK;
  if (!sealed) {
    rc = RC_IO;
  } else {
    bool lost = false;  // a data file is gone while its index is there
    for (int i = 0; i < 3; ++i) {
      if (!tried[i]) continue;
      say_opening(*kPairs[i], game_dir, openings[i]);
      lost = lost || (openings[i].rc == RC_IO && data_lost(*kPairs[i], game_dir));
    }
    // A damaged table is mended by repair, and nothing else moves the game on.
    if (rc == RC_DAMAGED || rc == RC_MAGIC || lost) msg_turn_refused(game);
  }
  if (rc == RC_OK) rc = open_report(game_dir);
  if (rc != RC_OK) {
    if (open[2]) fleets_close();
    if (open[1]) planet_close();
    if (open[0]) empire_close();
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
  // its record unfinished, so that no retry plays it a second time.  The
  // report of a turn whose record is unfinished is no report: it goes
  // (recover plays the turn again and writes it anew).  Once the record is
  // finished, recover puts its report in place instead.
  if (rc == RC_OK) rc = turn_record_finish(game_dir);
  if (rc != RC_OK) {
    TurnRecord latest;
    if (record_latest(game_dir, &latest) == RC_OK && !latest.finished) drop_report(game_dir);
    turn_record_unfinished(game);
  }
  return rc;
}
