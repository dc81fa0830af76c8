// corvanth-admin replay -turn N: plays turn N again from its record in a
// scratch directory, with the recorded seed, and compares the tables and the
// report it gives with what is on record.
#include <iostream>
#include <string>

#include "admin_record.h"
#include "host/lock.h"
#include "util/dir.h"
#include "util/result.h"

namespace {

long g_turn = -1;

int replay(const AdminGlobals& g) {
  AdminGame game;
  if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
  TurnRecord r;
  if (int rc = admin_read_record(game, g_turn, &r); rc != RC_OK) return rc;
  if (r.kind != RecordKind::kTurn || !r.finished) {
    return admin_fail("turn " + std::to_string(g_turn) + " is not a finished turn on record", RC_NONE);
  }
  // The tables after the turn: those the next record started from, or the
  // game's own after its latest turn (not while a run changes them).
  std::string after = record_dir(game.dir, g_turn + 1);
  if (dir_exists(after.c_str())) {
    TurnRecord next;
    if (int rc = admin_read_record(game, g_turn + 1, &next); rc != RC_OK) return rc;
  } else {
    after = game.dir;
    if (lock_state(game.config.c_str()) == LOCK_LIVE) {
      return admin_fail("corvanth is running (it holds the lock " + game.config + "corvanth.sem)", RC_EXISTS);
    }
  }

  ScratchGame s;
  if (int rc = admin_play_again(r, &s); rc != RC_OK) return rc;

  std::string difference;
  for (const char* t : kRecordTables) {
    if (difference.empty()) difference = admin_first_difference(after + t, s.game() + t, t);
  }
  if (difference.empty()) {
    difference = admin_first_difference(r.dir + "report.data", s.game() + "report.data", "report.data");
  }
  if (!difference.empty()) {
    std::cout << "turn " << g_turn << " differs: " << difference << "\n";
    return 1;
  }
  std::cout << "identical\n";
  return RC_OK;
}

AdminCommand replay_command(
    "replay", "plays turn N again from its record and compares it with what is on record",
    [](CLI::App& app) { app.add_option("--turn", g_turn, "the turn")->required(); }, replay);

}  // namespace
