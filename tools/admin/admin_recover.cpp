// corvanth-admin recover [--no-rerun]: brings a game whose turn or create
// was interrupted back to where it was before, and by default plays the turn
// again with its recorded orders and seed, so that it ends exactly as an
// uninterrupted turn would have left it.
#include <iostream>
#include <string>

#include "admin_record.h"
#include "host/drivers.h"
#include "record/journal.h"
#include "record/record_write.h"
#include "record/turn_record.h"
#include "services/log.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

namespace {

bool g_no_rerun = false;

// Removes `file` from the game directory if it is there.
bool remove_if_present(const AdminGame& game, const char* file) {
  std::string name = game.dir + file;
  return !file_in_the_way(name.c_str()) || file_remove(name.c_str());
}

// A half-made game: every file the create makes goes, then its record.
int unmake(const AdminGame& game) {
  bool ok = true;
  for (const char* t : kRecordTables) ok = remove_if_present(game, t) && ok;
  for (const char* f : {"pos.temp", "empire.temp", "planet.temp", "fleets.temp"}) {
    ok = remove_if_present(game, f) && ok;
  }
  ok = ok && record_sync_dir(game.dir) && record_remove(game.dir, 0) == RC_OK;
  if (!ok) return admin_fail("cannot remove what the interrupted create made in " + game.dir, RC_IO);
  std::cout << "removed the half-made game in " << game.dir << "; corvanth create can run again\n";
  return RC_OK;
}

// The report of a finished turn that was never put in place.
int place_report(const AdminGame& game, const TurnRecord& r) {
  std::string scratch = game.dir + kReportScratch;
  std::string live = game.dir + "report.data";
  bool ok = file_in_the_way(live.c_str()) ? file_remove(scratch.c_str())
                                          : admin_put_in_place(r.dir + "report.data", live) &&
                                                file_remove(scratch.c_str());
  if (!ok || !record_sync_dir(game.dir)) return admin_fail("cannot put " + live + " in place", RC_IO);
  std::cout << "report of turn " << r.turn << " put in place: " << live << "\n";
  return RC_OK;
}

// True if the game's report.data is the undelivered report of the turn
// before `turn` (not a part of the interrupted turn).
bool previous_report_waits(const AdminGame& game, long turn) {
  std::string live = game.dir + "report.data";
  if (file_size_of(live.c_str()) < 0 || turn < 1) return false;
  return admin_first_difference(record_file(game.dir, turn - 1, "report.data"), live, "") == "";
}

int recover(const AdminGlobals& g) {
  AdminGame game;
  if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
  AdminLock lock;
  bool stale = false;
  if (int rc = lock.take(game.config, true, &stale); rc != RC_OK) return rc;
  if (stale) std::cout << "the lock " << game.config << "corvanth.sem was left by a run that ended: taken over\n";
  // A rollback whose journal was sealed counts as made: it is completed
  // before anything else is looked at.
  if (journal_pending(game.dir)) {
    std::string error;
    std::string aside;
    if (journal_complete(game.dir, &error, &aside) != RC_OK) {
      return admin_fail("cannot complete the rollback in " + journal_dir(game.dir) + " (" + error + ")", RC_IO);
    }
    std::cout << "completed the rollback that was stopped; what it moved aside is in " << aside << "\n";
  }
  if (record_clean(game.dir) != RC_OK) return admin_fail("cannot clean " + record_history_dir(game.dir), RC_IO);
  (void)remove_if_present(game, "report.data.part");

  TurnRecord r;
  int rc = record_latest(game.dir, &r);
  if (rc == RC_NONE) {
    std::cout << "nothing to recover: no turn on record\n";
    return RC_OK;
  }
  if (rc != RC_OK) return admin_fail("cannot read the records in " + record_history_dir(game.dir), rc);
  if (r.finished) {
    if (file_in_the_way((game.dir + kReportScratch).c_str())) return place_report(game, r);
    std::cout << "nothing to recover: turn " << r.turn << " finished\n";
    return RC_OK;
  }
  if (r.kind == RecordKind::kCreate) return unmake(game);
  // Nothing is put back or played from a record that is not what it was.
  if (ManifestCheck check = record_verify(r); !check.ok()) {
    return admin_fail(record_mismatch(r, check) + "; nothing was restored", RC_BAD);
  }

  if (record_restore_tables(game.dir, r.turn) != RC_OK) {
    return admin_fail("cannot put the tables of turn " + std::to_string(r.turn) + " back", RC_IO);
  }
  bool waits = previous_report_waits(game, r.turn);
  bool ok = remove_if_present(game, kReportScratch) && (waits || remove_if_present(game, "report.data"));
  if (!ok || !record_sync_dir(game.dir)) return admin_fail("cannot remove the partial report in " + game.dir, RC_IO);
  std::cout << "tables put back as they were before turn " << r.turn << "\n";
  if (g_no_rerun || waits) {
    if (record_remove(game.dir, r.turn) != RC_OK) {
      return admin_fail("cannot remove the record " + r.dir, RC_IO);
    }
    if (waits) std::cout << "report.data of turn " << r.turn - 1 << " is still to be delivered\n";
    std::cout << "turn " << r.turn << " is to be played by the next corvanth turn\n";
    return RC_OK;
  }
  rc = turn_run_again(game.config.c_str(), game.name.c_str(), r.turn, static_cast<unsigned>(r.seed));
  log_stop();
  if (rc != RC_OK) {
    // What moves the game on: a damaged table is mended by repair; anything
    // else (a full disk, a file that cannot be written) by recovering again
    // once its cause, which the lines above name, is gone.
    const std::string next = rc == RC_DAMAGED ? "corvanth-admin repair -game " + game.name
                                              : "corvanth-admin recover -game " + game.name + " again";
    return admin_fail("turn " + std::to_string(r.turn) + " played again failed (status " + std::to_string(rc) +
                          "); mend what is named above, then run " + next,
                      rc);
  }
  std::cout << "turn " << r.turn << " played again with seed " << r.seed << "\n";
  return RC_OK;
}

AdminCommand recover_command(
    "recover", "after an interrupted turn or create: puts the game back and plays the turn again",
    [](CLI::App& app) { app.add_flag("--no-rerun", g_no_rerun, "only put the tables back"); }, recover);

}  // namespace
