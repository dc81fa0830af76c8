// corvanth-admin prune -keep K: removes all but the last K finished records.
#include <iostream>
#include <vector>

#include "admin_record.h"
#include "host/record_write.h"
#include "util/result.h"

namespace {

long g_keep = -1;

int prune(const AdminGlobals& g) {
  AdminGame game;
  if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
  if (g_keep < 0) return admin_fail("give the number of records to keep with -keep K", RC_BAD);
  AdminLock lock;
  if (int rc = lock.take(game.config, false); rc != RC_OK) return rc;
  std::vector<long> turns;
  if (!record_list(game.dir, &turns)) return admin_fail("cannot read " + record_history_dir(game.dir), RC_IO);
  std::vector<long> finished;
  for (long t : turns) {
    TurnRecord r;
    if (record_read(game.dir, t, &r) == RC_OK && r.finished) finished.push_back(t);
  }
  long removed = 0;
  for (std::size_t i = 0; i + static_cast<std::size_t>(g_keep) < finished.size(); ++i) {
    if (record_remove(game.dir, finished[i]) != RC_OK) {
      return admin_fail("cannot remove " + record_dir(game.dir, finished[i]), RC_IO);
    }
    ++removed;
  }
  std::cout << "removed " << removed << " record" << (removed == 1 ? "" : "s") << ", kept "
            << turns.size() - static_cast<std::size_t>(removed) << "\n";
  return RC_OK;
}

AdminCommand prune_command(
    "prune", "removes all but the last K finished records",
    [](CLI::App& app) { app.add_option("--keep", g_keep, "finished records to keep")->required(); }, prune);

}  // namespace
