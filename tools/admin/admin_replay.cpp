// corvanth-admin replay -turn N: plays turn N again from its record in a
// scratch directory, with the recorded seed, and compares the tables and the
// report it gives with what is on record.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "admin_record.h"
#include "host/drivers.h"
#include "host/lock.h"
#include "services/detail.h"
#include "services/log.h"
#include "services/msg.h"
#include "util/dir.h"
#include "util/name.h"
#include "util/result.h"

namespace {

long g_turn = -1;

// A scratch configuration with the one game, removed at the end.
struct Scratch {
  // Stays empty until mkdtemp has succeeded, so the destructor can only remove a directory that
  // this object made.
  std::string root;  // ends in '/'
  ~Scratch() {
    if (!root.empty()) (void)dir_remove_all(root.substr(0, root.size() - 1).c_str());
  }
  bool make() {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set, not empty and at most 39 characters long; otherwise the
    // base is /tmp.
    std::string base = tmp != nullptr && *tmp != '\0' && std::string(tmp).size() < 40 ? tmp : "/tmp";
    std::string templ = base + "/corvanth-replay-XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer that ends in a
    // NUL.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) return false;
    // Set before the files are made, so that a failure in one of them still has the directory
    // removed.
    root = std::string(buf.data()) + "/";
    return dir_make((root + "g").c_str()) &&
           file_write_synced((root + "corvanth.data").c_str(), "logfile " + root + "replay.log\n") &&
           file_write_synced((root + "gamelist.data").c_str(), root + "g/\n");
  }
  std::string game() const { return root + "g/"; }
};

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
  // If turn 7 is the latest, replaying 6 compares with the tables in record 7, whatever the live
  // game is doing; replaying 7 finds no record 8 and must use the live tables, hence the lock
  // check.
  if (dir_exists(after.c_str())) {
    TurnRecord next;
    if (int rc = admin_read_record(game, g_turn + 1, &next); rc != RC_OK) return rc;
  } else {
    after = game.dir;
    if (lock_state(game.config.c_str()) == LOCK_LIVE) {
      return admin_fail("corvanth is running (it holds the lock " + game.config + "corvanth.sem)", RC_EXISTS);
    }
  }

  // Every return from here on removes the scratch game, also when a difference was found.
  Scratch s;
  if (!s.make()) return admin_fail("cannot make a scratch directory", RC_IO);
  bool ok = true;
  // A table the record lacks is skipped and so stays missing in the scratch game. Once a copy
  // fails, `ok` stays false and no further copy is tried; the check comes after the name is read.
  for (const char* t : kRecordTables) {
    std::string from = r.dir + t;
    if (file_size_of(from.c_str()) >= 0) ok = ok && file_copy_synced(from.c_str(), (s.game() + t).c_str());
  }
  for (const char* f : {"detail.data", "orders.data"}) {
    std::string from = r.dir + f;
    if (file_size_of(from.c_str()) >= 0) ok = ok && file_copy_synced(from.c_str(), (s.game() + f).c_str());
  }
  detail* d = nullptr;
  char name[NAME_SIZE] = "";
  // The name is taken from the copied detail.data; it stays empty when that cannot be opened,
  // which the check below turns into an error.
  if (ok && detail_open(&d, s.game().c_str()) == RC_OK) detail_get_name(name, d);
  detail_close(d);
  if (!ok || name[0] == '\0') return admin_fail("cannot set the turn up from " + r.dir, RC_IO);

  std::FILE* quiet = std::fopen("/dev/null", "w");
  msg_set_console(quiet);
  int rc = turn_play(s.root.c_str(), name, static_cast<unsigned>(r.seed));
  log_stop();
  // The console is reset before `quiet` is closed, so messages never go to a closed stream.
  msg_set_console(nullptr);
  if (quiet != nullptr) std::fclose(quiet);
  if (rc != RC_OK) return admin_fail("the replay of turn " + std::to_string(g_turn) + " failed (status " + std::to_string(rc) + ")", rc);

  std::string difference;
  for (const char* t : kRecordTables) {
    // The first difference is kept and later files are not compared; the report is looked at only
    // when the tables agree.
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
