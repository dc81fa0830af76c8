// corvanth-admin rollback -turn N [--yes]: puts the game back to just before
// turn N.  The records of turn N and later, the repair records made after
// turn N began, and the game's orders.data, report.data and detail.data as
// they were, are moved aside into history/undone-NNNN-<time>/; orders.data
// and detail.data become those turn N was played from, so the operator can
// change an order and play it again.  N one more than the latest turn, the
// turn still to come, undoes the repairs made since the latest turn: the
// tables are put back as the oldest of those repair records keeps them.
// Either way the whole change is written as a journal first (see
// record/journal.h): a run stopped anywhere leaves the game as before, or
// as after once corvanth-admin recover has completed it.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "admin_record.h"
#include "admin_repairs.h"
#include "record/journal.h"
#include "record/manifest.h"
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

// "turn 4" or "turns 4 to 6".
std::string turns_text(long first, long last) {
  if (first == last) return "turn " + std::to_string(first);
  return "turns " + std::to_string(first) + " to " + std::to_string(last);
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

// The name under history/ of a directory undone-NNNN-<time> for `turn` that
// does not exist yet.
std::string aside_name(const AdminGame& game, long turn) {
  const std::string history = record_history_dir(game.dir);
  for (long long t = static_cast<long long>(std::time(nullptr));; ++t) {
    std::string name = "undone-" + record_name(turn) + "-" + std::to_string(t);
    if (!file_in_the_way((history + name).c_str())) return name;
  }
}

// The tables' scratch files, and every scratch file of the game: none of
// them outlives a rollback.
constexpr const char* kTableScratch[] = {"empire.temp", "planet.temp", "fleets.temp"};
constexpr const char* kScratchFiles[] = {"report.temp",      "report.data.part", "orders.data.part",
                                         "detail.data.part", "empire.temp",      "planet.temp",
                                         "fleets.temp",      "pos.temp"};

// Writes and seals the journal of `plan`, then carries it out.  0, or a
// status after one error line: before the seal nothing changed; after it,
// recover completes the change.
int run_journal(const AdminGame& game, const JournalPlan& plan) {
  std::string error;
  if (journal_begin(game.dir, plan, &error) != RC_OK) {
    return admin_fail(error + ": nothing changed", RC_IO);
  }
  if (journal_complete(game.dir, &error) != RC_OK) {
    return admin_fail("rollback stopped half way (" + error + "); corvanth-admin recover -game " +
                          game.name + " completes it",
                      RC_IO);
  }
  return RC_OK;
}

// The puts and removes that give the game the table files of `dir`, each
// checked against `manifest` when given.
void take_tables(const std::string& dir, const std::vector<ManifestEntry>* manifest,
                 JournalPlan* plan) {
  for (const char* t : kRecordTables) {
    const ManifestEntry* entry = nullptr;
    if (manifest != nullptr) {
      for (const ManifestEntry& e : *manifest) {
        if (e.name == t) entry = &e;
      }
    }
    bool present = manifest != nullptr ? entry != nullptr : file_in_the_way((dir + t).c_str());
    if (present) {
      plan->put.push_back(JournalPut{t, dir + t, entry});
    } else {
      plan->remove.push_back(t);
    }
  }
}

// rollback -turn N with N the turn still to come: the repairs made since
// turn `latest` are undone, the tables put back as the oldest of them keeps
// them, and their records moved aside.  Nothing else of the game changes.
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
  JournalPlan plan;
  plan.aside = aside_name(game, g_turn);
  take_tables(since.front().dir, nullptr, &plan);
  for (const char* s : kTableScratch) plan.remove.push_back(s);
  for (const RepairRecord& r : since) plan.move.push_back(r.name);
  if (int rc = run_journal(game, plan); rc != RC_OK) return rc;
  std::cout << "game \"" << game.name
            << "\": the tables are back as they were before the repairs since turn " << latest
            << "; " << repairs_text(since.size()) << " moved to "
            << record_history_dir(game.dir) + plan.aside + "/" << "\n";
  return RC_OK;
}

int rollback(const AdminGlobals& g) {
  AdminGame game;
  if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
  if (journal_pending(game.dir)) {
    return admin_fail("an earlier rollback did not complete: corvanth-admin recover -game " +
                          game.name + " completes it",
                      RC_UNFINISHED);
  }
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
  // Only files that are on record as the record's manifest says are put back.
  ManifestCheck check = record_verify(first);
  std::vector<ManifestEntry> manifest;
  if (check.ok()) check = manifest_read(first.dir, &manifest);
  if (!check.ok()) return admin_fail(record_mismatch(first, check) + "; nothing changed", RC_BAD);
  // A repair after turn N-1 came before turn N began: its work is in the
  // tables turn N started from, and it stays.
  std::vector<RepairRecord> later;
  for (const RepairRecord& r : repairs) {
    if (r.after >= g_turn) later.push_back(r);
  }
  if (!confirmed(
          "Roll game \"" + game.name + "\" back to just before turn " + std::to_string(g_turn) +
          "? Its " + turns_text(g_turn, latest) +
          (later.empty() ? "" : " and " + repairs_text(later.size())) + " will be moved aside.")) {
    return admin_fail("not confirmed: nothing changed", RC_BAD);
  }
  AdminLock lock;
  if (int rc = lock.take(game.config, false); rc != RC_OK) return rc;
  if (!unchanged(game, turns)) return RC_EXISTS;

  JournalPlan plan;
  plan.aside = aside_name(game, g_turn);
  plan.keep = {"orders.data", "report.data", "detail.data"};
  for (const RepairRecord& r : later) plan.move.push_back(r.name);
  std::vector<long> undone;
  for (long t : turns) {
    if (t >= g_turn) undone.push_back(t);
  }
  for (long t : undone) plan.move.push_back(record_name(t));
  take_tables(first.dir, &manifest, &plan);
  for (const char* f : {"orders.data", "detail.data"}) {
    const ManifestEntry* entry = nullptr;
    for (const ManifestEntry& e : manifest) {
      if (e.name == f) entry = &e;
    }
    if (entry != nullptr) {
      plan.put.push_back(JournalPut{f, first.dir + f, entry});
    } else {
      plan.remove.push_back(f);
    }
  }
  plan.remove.push_back("report.data");
  for (const char* s : kScratchFiles) plan.remove.push_back(s);
  if (int rc = run_journal(game, plan); rc != RC_OK) return rc;
  std::cout << "game \"" << game.name << "\" is back before turn " << g_turn << "; " << turns_text(g_turn, undone.back())
            << (later.empty() ? "" : " and " + repairs_text(later.size())) << " moved to "
            << record_history_dir(game.dir) + plan.aside + "/" << "\n";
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
