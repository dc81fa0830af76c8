// corvanth-admin rollback -turn N [--yes]: puts the game back to just before
// turn N.  The records of turn N and later, the repair records made after
// turn N began, and the game's orders.data, report.data and detail.data as
// they were, are moved aside into history/undone-NNNN-<time>/; orders.data
// and detail.data become those turn N was played from, so the operator can
// change an order and play it again.  N one more than the latest turn, the
// turn still to come, undoes the repairs made since the latest turn: the
// tables are put back as the oldest of those repair records keeps them.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "admin_record.h"
#include "admin_repairs.h"
#include "record/record_write.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

namespace {

long g_turn = -1;
bool g_yes = false;

bool confirmed(const std::string& question) {
  if (g_yes) return true;
  std::cout << question << " [y/N] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

// "1 repair", "2 repairs".
std::string repairs_text(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " repair" : " repairs");
}

// Whether the turns on record are still `turns`, now that the lock is held
// (a turn may have run while the operator was asked); else an error line.
bool unchanged(const AdminGame& game, const std::vector<long>& turns) {
  std::vector<long> now;
  if (record_list(game.dir, &now) && now == turns) return true;
  admin_fail("a turn ran meanwhile: nothing changed (look again with corvanth-admin history)",
             RC_EXISTS);
  return false;
}

// history/undone-NNNN-<time>/ for `turn`, made; "" after an error line.
std::string make_aside(const AdminGame& game, long turn) {
  const std::string history = record_history_dir(game.dir);
  for (long long t = static_cast<long long>(std::time(nullptr));; ++t) {
    std::string aside = history + "undone-" + record_name(turn) + "-" + std::to_string(t) + "/";
    if (file_in_the_way(aside.substr(0, aside.size() - 1).c_str())) continue;
    if (dir_make(aside.substr(0, aside.size() - 1).c_str()) && record_sync_dir(aside)) return aside;
    admin_fail("cannot make " + aside, RC_IO);
    return "";
  }
}

// rollback -turn N with N the turn still to come: the repairs made since
// turn `latest` are undone, oldest record first put back, then moved aside.
// Nothing else of the game changes.  A stop half way leaves the records in
// place, so the same rollback again completes it.
int undo_repairs(const AdminGame& game, const std::vector<long>& turns,
                 const std::vector<RepairRecord>& repairs) {
  const long latest = turns.empty() ? 0 : turns.back();
  std::vector<RepairRecord> since;
  for (const RepairRecord& r : repairs) {
    if (r.after == latest) since.push_back(r);
  }
  if (since.empty()) {
    return admin_fail("turn " + std::to_string(g_turn) +
                          " is still to be played and no repair was made since turn " +
                          std::to_string(latest) +
                          ": nothing to roll back (corvanth-admin history lists the turns)",
                      RC_NONE);
  }
  TurnRecord last;
  if (!turns.empty()) {
    if (int rc = admin_read_record(game, latest, &last); rc != RC_OK) return rc;
    if (!last.finished) {
      return admin_fail("turn " + std::to_string(latest) +
                            " did not finish: corvanth-admin recover -game " + game.name + " first",
                        RC_UNFINISHED);
    }
  }
  if (!confirmed("Undo the repairs made in game \"" + game.name + "\" since turn " +
                 std::to_string(latest) + " (" + repairs_text(since.size()) + ")?")) {
    return admin_fail("not confirmed: nothing changed", RC_BAD);
  }
  AdminLock lock;
  if (int rc = lock.take(game.config, false); rc != RC_OK) return rc;
  if (!unchanged(game, turns)) return RC_EXISTS;
  if (int rc = repair_put_back(game.dir, since.front()); rc != RC_OK) return rc;
  std::string aside = make_aside(game, g_turn);
  if (aside.empty()) return RC_IO;
  for (const RepairRecord& r : since) {
    if (!repair_move_aside(game.dir, r, aside)) {
      return admin_fail("the tables are back, but " + r.dir + " could not be moved to " + aside +
                            " (the same rollback again completes it)",
                        RC_IO);
    }
  }
  std::cout << "game \"" << game.name
            << "\": the tables are back as they were before the repairs since turn " << latest
            << "; " << repairs_text(since.size()) << " moved to " << aside << "\n";
  return RC_OK;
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
  std::vector<long> turns;
  if (!record_list(game.dir, &turns))
    return admin_fail("cannot read " + record_history_dir(game.dir), RC_IO);
  const long latest = turns.empty() ? 0 : turns.back();
  const std::vector<RepairRecord> repairs = repair_records(game.dir);
  if (g_turn == latest + 1) return undo_repairs(game, turns, repairs);
  TurnRecord first;
  if (int rc = admin_read_record(game, g_turn, &first); rc != RC_OK) return rc;
  if (first.kind != RecordKind::kTurn)
    return admin_fail("turn 0 is the create: nothing comes before it", RC_BAD);
  // A repair after turn N-1 came before turn N began: its work is in the
  // tables turn N started from, and it stays.
  std::vector<RepairRecord> later;
  for (const RepairRecord& r : repairs) {
    if (r.after >= g_turn) later.push_back(r);
  }
  if (!confirmed(
          "Roll game \"" + game.name + "\" back to just before turn " + std::to_string(g_turn) +
          "? Turns " + std::to_string(g_turn) + " to " + std::to_string(latest) +
          (later.empty() ? "" : " and " + repairs_text(later.size())) + " are moved aside.")) {
    return admin_fail("not confirmed: nothing changed", RC_BAD);
  }
  AdminLock lock;
  if (int rc = lock.take(game.config, false); rc != RC_OK) return rc;
  if (!unchanged(game, turns)) return RC_EXISTS;

  std::string history = record_history_dir(game.dir);
  std::string aside = make_aside(game, g_turn);
  bool ok = !aside.empty();
  for (const char* f : {"orders.data", "report.data", "detail.data"}) {
    std::string live = game.dir + f;
    if (ok && file_size_of(live.c_str()) >= 0)
      ok = file_copy_synced(live.c_str(), (aside + f).c_str());
  }
  // The repairs go first: a stop now leaves the game as it was, with every
  // turn record in place.
  for (const RepairRecord& r : later) ok = ok && repair_move_aside(game.dir, r, aside);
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
  if (!ok)
    return admin_fail(
        "rollback stopped half way (corvanth-admin recover completes the game): " + aside, RC_IO);
  std::cout << "game \"" << game.name << "\" is back before turn " << g_turn << "; turns " << g_turn
            << " to " << undone.back()
            << (later.empty() ? "" : " and " + repairs_text(later.size())) << " moved to " << aside
            << "\n";
  return RC_OK;
}

AdminCommand rollback_command(
    "rollback", "puts the game back to just before turn N",
    [](CLI::App& app) {
      app.add_option(
             "--turn", g_turn,
             "the turn to play again (the turn still to come: undo the repairs since the latest)")
          ->required();
      app.add_flag("--yes", g_yes, "do not ask for confirmation");
    },
    rollback);

}  // namespace
