// Reading what map and html draw.
#include "admin_view.h"

#include "admin_turns.h"
#include "services/detail.h"
#include "util/result.h"

// Fills a GameView from the live game or, for turn 0 and up, from the files kept in that turn's
// record. The directory is chosen first, and the detail file and the tables are then read from it.
// A record must pass its manifest check before its tables are used. On failure an error status
// comes back and out may be partly filled.
int view_read(const AdminGlobals& g, int turn, GameView& out) {
  if (int rc = admin_find_game(g, out.game); rc != RC_OK) return rc;
  std::string dir = out.game.dir;
  if (turn >= 0) {
    dir = record_dir(out.game.dir, turn);
    TurnRecord r;
    if (record_read(out.game.dir, turn, &r) != RC_OK) {
      return admin_fail("the game has no record of turn " + std::to_string(turn) + " (" + dir +
                            " is missing; corvanth-admin history lists the records)",
                        RC_NONE);
    }
    ManifestCheck check = record_verify(r);
    if (!check.ok()) return admin_fail(record_mismatch(r, check) + "; nothing is read from it", RC_BAD);
  }
  detail* d = nullptr;
  // A record without a readable detail file falls back on the game's current one for name and
  // bounds.
  if (detail_open(&d, dir.c_str()) != RC_OK && detail_open(&d, out.game.dir.c_str()) != RC_OK) {
    return admin_fail("cannot read the detail file " + dir + "detail.data", RC_BAD);
  }
  char name[16];
  detail_get_name(name, d);
  out.name = name;
  out.bounds = {d->xmin, d->xmax, d->ymin, d->ymax};
  detail_close(d);
  std::string error;
  if (int rc = tables_read(dir, out.tables, error); rc != RC_OK) return admin_fail(error, rc);
  RecordTurns rec = record_turns(out.game.dir);
  out.turns_played = rec.records > 0 ? rec.finished : -1;
  if (turn >= 0) {
    out.title = out.name + (turn == 0 ? ", as created" : ", before turn " + std::to_string(turn));
  } else if (out.turns_played >= 0) {
    out.title = out.name + ", after turn " + std::to_string(out.turns_played);
  } else {
    out.title = out.name;
  }
  return RC_OK;
}
