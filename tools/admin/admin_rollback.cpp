// corvanth-admin rollback -turn N [--yes]: puts the game back to just before
// turn N.  The records of turn N and later, and the game's orders.data,
// report.data and detail.data as they were, are moved aside into
// history/undone-NNNN-<time>/; orders.data and detail.data become those
// turn N was played from, so the operator can change an order and play it again.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "admin_record.h"
#include "host/record_write.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

namespace {

long g_turn = -1;
bool g_yes = false;

bool confirmed(const AdminGame& game, long from, long to) {
  if (g_yes) return true;
  std::cout << "Roll game \"" << game.name << "\" back to just before turn " << from << "? Turns " << from
            << " to " << to << " are moved aside. [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

// Copies `file` of `from_dir` over the game's own, or removes the game's own
// when `from_dir` has none.
bool take_file(const std::string& from_dir, const AdminGame& game, const char* file) {
  std::string from = from_dir + file;
  std::string to = game.dir + file;
  if (file_size_of(from.c_str()) >= 0) return admin_put_in_place(from, to);
  return !file_in_the_way(to.c_str()) || file_remove(to.c_str());
}

int rollback(const AdminGlobals& g) {
  AdminGame game;
  if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
  TurnRecord first;
  if (int rc = admin_read_record(game, g_turn, &first); rc != RC_OK) return rc;
  if (first.kind != RecordKind::kTurn) return admin_fail("turn 0 is the create: nothing comes before it", RC_BAD);
  std::vector<long> turns;
  if (!record_list(game.dir, &turns)) return admin_fail("cannot read " + record_history_dir(game.dir), RC_IO);
  if (!confirmed(game, g_turn, turns.back())) return admin_fail("not confirmed: nothing changed", RC_BAD);
  AdminLock lock;
  if (int rc = lock.take(game.config, false); rc != RC_OK) return rc;

  std::string history = record_history_dir(game.dir);
  std::string aside = history + "undone-" + record_name(g_turn) + "-" + std::to_string(std::time(nullptr)) + "/";
  bool ok = dir_make(aside.substr(0, aside.size() - 1).c_str());
  for (const char* f : {"orders.data", "report.data", "detail.data"}) {
    std::string live = game.dir + f;
    if (ok && file_size_of(live.c_str()) >= 0) ok = file_copy_synced(live.c_str(), (aside + f).c_str());
  }
  // From here on the latest record is always unfinished, so a run that
  // stops half way leaves a game that recover brings back whole.
  std::vector<long> undone;
  for (long t : turns) {
    if (t >= g_turn) undone.push_back(t);
  }
  std::vector<long> had_marker;
  for (auto it = undone.rbegin(); ok && it != undone.rend(); ++it) {
    std::string dir = record_dir(game.dir, *it);
    if (file_in_the_way((dir + "finished").c_str())) had_marker.push_back(*it);
    ok = file_remove((dir + "finished").c_str()) || !file_in_the_way((dir + "finished").c_str());
    ok = ok && record_sync_dir(dir);
  }
  for (auto it = undone.rbegin(); ok && it != undone.rend(); ++it) {
    if (*it == g_turn) {
      ok = record_restore_tables(game.dir, g_turn) == RC_OK &&
           take_file(first.dir, game, "orders.data") && take_file(first.dir, game, "detail.data");
      std::string live = game.dir + "report.data";
      ok = ok && (!file_in_the_way(live.c_str()) || file_remove(live.c_str()));
      ok = ok && record_sync_dir(game.dir);
    }
    std::string name = record_name(*it);
    bool had = std::find(had_marker.begin(), had_marker.end(), *it) != had_marker.end();
    ok = ok && file_rename((history + name).c_str(), (aside + name).c_str()) &&
         (!had || file_write_synced((aside + name + "/finished").c_str(), "")) &&
         record_sync_dir(aside) && record_sync_dir(history);
  }
  if (!ok) return admin_fail("rollback stopped half way (corvanth-admin recover completes the game): " + aside, RC_IO);
  std::cout << "game \"" << game.name << "\" is back before turn " << g_turn << "; turns " << g_turn << " to "
            << undone.back() << " moved to " << aside << "\n";
  return RC_OK;
}

AdminCommand rollback_command(
    "rollback", "puts the game back to just before turn N",
    [](CLI::App& app) {
      app.add_option("--turn", g_turn, "the turn to play again")->required();
      app.add_flag("--yes", g_yes, "do not ask for confirmation");
    },
    rollback);

}  // namespace
