// The record steps of the turn command.
#include "record/turn_record.h"

#include <ctime>
#include <string>
#include <vector>

#include "record/record.h"
#include "record/journal.h"
#include "record/record_write.h"
#include "services/detail.h"
#include "services/msg.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/io_failure.h"
#include "util/result.h"

namespace {

long g_again = -1;        // the record to play once more, or -1
long g_turn = -1;         // the record of the running turn
bool g_began = false;     // this turn made its record (so dropping removes it)
std::string g_orders_dir;  // the record's directory
std::string g_game_dir;    // the game's directory, while a turn runs
RecordBuild g_build;       // the record written, until it is sealed

// The line naming the latest failure of the file layer, if one was noted.
void say_why() {
  std::string text = io_failure_text();
  if (!text.empty()) msg_why_failed(text.c_str());
}

}  // namespace

void turn_record_again(long turn) { g_again = turn; }

int turn_record_begin(const char* game_dir, const char* game, unsigned seed, detail** d) {
  io_failure_clear();
  g_turn = -1;
  g_began = false;
  g_game_dir = game_dir;
  TurnRecord latest;
  int rc = record_latest(game_dir, &latest);
  if (rc != RC_OK && rc != RC_NONE) {
    msg_record_unreadable(game_dir);
    say_why();
    return rc;
  }
  bool have = rc == RC_OK;

  if (g_again >= 0) {
    // Played again: the record stays as it is and is the turn's source.
    if (!have || latest.turn != g_again || latest.finished || latest.kind != RecordKind::kTurn) {
      msg_record_unreadable(game_dir);
      return RC_NONE;
    }
    // Nothing is played from a record that is not what it was.
    if (ManifestCheck check = record_verify(latest); !check.ok()) {
      msg_record_unreadable(game_dir);
      msg_why_failed(record_mismatch(latest, check).c_str());
      return RC_BAD;
    }
    g_turn = g_again;
    g_orders_dir = latest.dir;
    detail* recorded = nullptr;
    rc = detail_open(&recorded, latest.dir.c_str());
    if (rc != RC_OK) {
      msg_detail_unreadable(latest.dir.c_str());
      return rc;
    }
    detail_close(*d);
    *d = recorded;
    return RC_OK;
  }

  if (journal_pending(game_dir)) {
    msg_rollback_unfinished(game);
    return RC_UNFINISHED;
  }
  if (have && !latest.finished) {
    if (latest.kind == RecordKind::kCreate) {
      msg_game_half_made(game);
    } else {
      msg_turn_unfinished(latest.turn, game);
    }
    return RC_UNFINISHED;
  }
  std::string scratch = std::string(game_dir) + kReportScratch;
  if (have && file_size_of(scratch.c_str()) >= 0) {
    msg_report_not_placed(latest.turn, game);
    return RC_UNFINISHED;
  }

  TurnRecord r;
  r.turn = have ? latest.turn + 1 : 1;
  r.kind = RecordKind::kTurn;
  r.seed = seed;
  r.started = static_cast<long long>(std::time(nullptr));
  if (g_build.write(game_dir, r, true) != RC_OK) {
    msg_record_failed(r.turn, game_dir);
    say_why();
    return RC_IO;
  }
  g_turn = r.turn;
  g_began = true;
  // The turn reads the game's own orders file, of which the record holds the
  // copy just made; only a turn played again reads the record's.
  g_orders_dir = game_dir;
  return RC_OK;
}

int turn_record_seal(const char* game_dir) {
  io_failure_clear();
  if (!g_build.pending()) return RC_OK;
  if (g_build.seal() != RC_OK) {
    msg_record_failed(g_turn, game_dir);
    say_why();
    g_began = false;
    g_turn = -1;
    return RC_IO;
  }
  return RC_OK;
}

const char* turn_record_orders_dir() { return g_orders_dir.c_str(); }

void turn_record_drop(const char* game_dir, const char* game) {
  if (g_build.pending()) {
    g_build.drop();
  } else if (g_began && record_take_back(game_dir, g_turn) != RC_OK &&
             dir_exists(record_dir(game_dir, g_turn).c_str())) {
    // Still there, unfinished: the game's tables may stand on the disk only
    // in the record, which recover puts back.
    msg_turn_unfinished(g_turn, game);
  }
  g_began = false;
  g_turn = -1;
}

int turn_record_finish(const char* game_dir) {
  io_failure_clear();
  std::string dir = game_dir;
  std::string scratch = dir + kReportScratch;
  // The tables as the turn left them, and its report, reach the disk before
  // the record says the turn finished: the planets written in place into
  // the files of their own the seal gave them, and with them the directory
  // for the renames (record_finish).  A finishing turn has packed the
  // empires and the fleets, and each pack put its new files on the disk
  // before renaming them into place; their syncs here find nothing left to
  // write, and cost next to nothing, but no table is left to a pack.
  std::vector<std::string> in_place;
  for (const char* t : kRecordTables) in_place.push_back(dir + t);
  bool ok = record_finish(dir, g_turn, scratch, in_place) == RC_OK;
  ok = ok && file_rename(scratch.c_str(), (dir + "report.data").c_str());
  ok = ok && record_sync_dir(dir);
  if (!ok) {
    msg_record_failed(g_turn, game_dir);
    say_why();
    return RC_IO;
  }
  return RC_OK;
}

void turn_record_unfinished(const char* game) {
  if (g_turn >= 0) msg_turn_unfinished(g_turn, game);
}

int create_record_begin(const char* game_dir, const char* game, unsigned seed, bool* recorded) {
  io_failure_clear();
  *recorded = false;
  TurnRecord latest;
  int rc = record_latest(game_dir, &latest);
  if (rc != RC_OK && rc != RC_NONE) {
    msg_record_unreadable(game_dir);
    say_why();
    return rc;
  }
  if (rc == RC_OK) {
    if (latest.finished) return RC_OK;  // a game made before: the create stops at its files
    if (latest.kind == RecordKind::kCreate) {
      msg_game_half_made(game);
    } else {
      msg_turn_unfinished(latest.turn, game);
    }
    return RC_UNFINISHED;
  }
  std::string dir = game_dir;
  for (const char* t : kRecordTables) {
    if (file_size_of((dir + t).c_str()) >= 0) return RC_OK;
  }
  TurnRecord r;
  r.turn = 0;
  r.kind = RecordKind::kCreate;
  r.seed = seed;
  r.started = static_cast<long long>(std::time(nullptr));
  if (record_begin(dir, r, false) != RC_OK) {
    msg_record_failed(0, game_dir);
    say_why();
    return RC_IO;
  }
  *recorded = true;
  return RC_OK;
}

int create_record_end(const char* game_dir, const char* game, bool made) {
  io_failure_clear();
  std::string dir = game_dir;
  if (made) {
    // The tables and their copies reach the disk before the marker.
    bool ok = record_add_tables(dir, 0) == RC_OK && record_finish(dir, 0, "") == RC_OK;
    if (ok) return RC_OK;
    msg_record_failed(0, game_dir);
    say_why();
  }
  msg_game_half_made(game);
  return made ? RC_IO : RC_UNFINISHED;
}
