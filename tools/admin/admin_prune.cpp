// corvanth-admin prune -keep K: removes all but the last K finished records,
// and the repair records made before the oldest record kept (no rollback can
// undo those any more).
#include <iostream>
#include <vector>

#include "admin_record.h"
#include "admin_repairs.h"
#include "record/record_write.h"
#include "util/dir.h"
#include "util/result.h"

namespace {

// Trims a game's history in two passes under the run lock: old finished records go first, then the
// remaining turns are listed again to find which repair records are too old to matter. The option
// parser leaves K in g_keep, where prune reads it. Both passes rely on record_list giving the
// oldest turn first, and a failure stops the command with the earlier removals already done.
long g_keep = -1;

int prune(const AdminGlobals& g) {
  AdminGame game;
  if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
  // Zero is accepted and removes every finished record.
  if (g_keep < 0) return admin_fail("give the number of records to keep with -keep K", RC_BAD);
  AdminLock lock;
  if (int rc = lock.take(game.config, false); rc != RC_OK) return rc;
  std::vector<long> turns;
  if (!record_list(game.dir, &turns))
    return admin_fail("cannot read " + record_history_dir(game.dir), RC_IO);
  std::vector<long> finished;
  for (long t : turns) {
    TurnRecord r;
    // An unfinished or unreadable record is neither removed nor counted towards K.
    if (record_read(game.dir, t, &r) == RC_OK && r.finished) finished.push_back(t);
  }
  long removed = 0;
  // Adding K to i, not subtracting it from the unsigned size, avoids a wrap: 3 finished with K = 5
  // removes nothing, 10 with K = 3 removes indexes 0 to 6.
  for (std::size_t i = 0; i + static_cast<std::size_t>(g_keep) < finished.size(); ++i) {
    if (record_remove(game.dir, finished[i]) != RC_OK) {
      return admin_fail("cannot remove " + record_dir(game.dir, finished[i]), RC_IO);
    }
    ++removed;
  }
  std::cout << "removed " << removed << " record" << (removed == 1 ? "" : "s") << ", kept "
            << turns.size() - static_cast<std::size_t>(removed) << "\n";
  std::vector<long> left;
  if (!record_list(game.dir, &left))
    return admin_fail("cannot read " + record_history_dir(game.dir), RC_IO);
  if (left.empty()) return RC_OK;
  long repairs = 0;
  for (const RepairRecord& r : repair_records(game.dir)) {
    // The oldest turn left may be an unfinished one; if it is 8, a repair after turn 7 goes and
    // one after turn 8 stays.
    if (r.after >= left.front()) continue;
    if (!dir_remove_all(r.dir.substr(0, r.dir.size() - 1).c_str()) ||
        !record_sync_dir(record_history_dir(game.dir))) {
      return admin_fail("cannot remove " + r.dir, RC_IO);
    }
    ++repairs;
  }
  if (repairs > 0) {
    std::cout << "removed " << repairs << " repair record" << (repairs == 1 ? "" : "s")
              << " made before turn " << left.front() << "\n";
  }
  return RC_OK;
}

AdminCommand prune_command(
    "prune", "removes all but the last K finished records",
    [](CLI::App& app) { app.add_option("--keep", g_keep, "finished records to keep")->required(); },
    prune);

}  // namespace
