// corvanth-admin: the run lock, records read, counted and compared.
#include "admin_record.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "exchange/orders.h"
#include "exchange/report.h"
#include "host/drivers.h"
#include "host/lock.h"
#include "services/detail.h"
#include "services/log.h"
#include "services/msg.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/name.h"
#include "util/result.h"

// Gives the admin commands their shared steps on turn records: holding the run lock, reading a
// record and checking it against its manifest, counting and comparing files, and playing a turn
// again in a temporary directory. AdminLock and ScratchGame undo their work in their destructors,
// so a command can return early at any point. Directory arguments are joined straight to file
// names and so must end in '/'.
AdminLock::~AdminLock() {
  if (held_) lock_remove(config_.c_str());
}

int AdminLock::take(const std::string& config, bool take_stale, bool* took_stale) {
  bool stale = false;
  int rc = lock_take(config.c_str(), take_stale, &stale);
  // Set only when the takeover succeeded; a stale lock that was refused leaves it false.
  if (took_stale != nullptr) *took_stale = stale && rc == RC_OK;
  std::string name = config + "corvanth.sem";
  if (rc == RC_EXISTS && stale) {
    // Not "try again later" (5): waiting never helps, only recover does.
    return admin_fail("the lock " + name + " was left by a run that ended; corvanth-admin recover removes it",
                      RC_DEAD_LOCK);
  }
  if (rc == RC_EXISTS) return admin_fail("corvanth is running (it holds the lock " + name + ")", RC_EXISTS);
  if (rc != RC_OK) return admin_fail("cannot take the lock " + name, rc);
  // Recorded only after success, so the destructor of a refused AdminLock does not remove the lock
  // of a running corvanth.
  config_ = config;
  held_ = true;
  return RC_OK;
}

// On a manifest mismatch *out has already been filled, so callers must go by the status and not by
// the contents.
int admin_read_record(const AdminGame& game, long turn, TurnRecord* out) {
  int rc = record_read(game.dir, turn, out);
  std::string where = record_dir(game.dir, turn);
  switch (rc) {
    case RC_OK: {
      ManifestCheck check = record_verify(*out);
      if (check.ok()) return RC_OK;
      return admin_fail(record_mismatch(*out, check) + "; nothing is read from it", RC_BAD);
    }
    case RC_NONE: return admin_fail("no record of turn " + std::to_string(turn) + " (" + where + ")", RC_NONE);
    case RC_IO: return admin_fail("cannot read " + where + "record", RC_IO);
    default: return admin_fail("bad record file " + where + "record", rc);
  }
}

// A file that exists but cannot be opened counts as 0, which keeps -1 for a missing one.
long admin_count_orders(const std::string& dir) {
  if (file_size_of((dir + "orders.data").c_str()) < 0) return -1;
  order* o = orders_new();
  if (o == nullptr || orders_open(dir.c_str()) != RC_OK) {
    orders_free(o);
    return 0;
  }
  long n = 0;
  // Any status but RC_OK ends the count, so a read error partway gives the number of orders read
  // until then.
  for (int rc = orders_first(o); rc == RC_OK; rc = orders_next(o)) ++n;
  orders_close();
  orders_free(o);
  return n;
}

long admin_count_reports(const std::string& name) {
  if (file_size_of(name.c_str()) < 0) return -1;
  report* r = report_new();
  if (r == nullptr || report_open_file(name.c_str()) != RC_OK) {
    report_free(r);
    return 0;
  }
  long n = 0;
  for (int rc = report_first(r); rc == RC_OK; rc = report_next(r)) ++n;
  report_close();
  report_free(r);
  return n;
}

long long admin_dir_bytes(const std::string& dir) {
  std::vector<std::string> names;
  long long total = 0;
  if (!dir_list(dir.c_str(), &names)) return 0;
  for (const std::string& n : names) {
    // Only positive sizes are added, so the negative result for a missing file cannot lower the
    // total.
    long size = file_size_of((dir + n).c_str());
    if (size > 0) total += size;
  }
  return total;
}

std::string admin_first_difference(const std::string& expected, const std::string& got,
                                   const std::string& label) {
  std::string a;
  std::string b;
  bool have_a = file_read_all(expected.c_str(), &a);
  bool have_b = file_read_all(got.c_str(), &b);
  // A file that cannot be read is treated as absent here.
  if (!have_a && !have_b) return "";
  if (have_a != have_b) {
    return label + ": " + (have_a ? "on record, but not made by the replay" : "made by the replay, but not on record");
  }
  if (a == b) return "";
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // One file is the beginning of the other, so the lengths tell the difference: "abc" against
  // "abcd" reports 3 and 4 bytes.
  if (i == a.size() || i == b.size()) {
    return label + ": " + std::to_string(a.size()) + " bytes on record, " + std::to_string(b.size()) +
           " in the replay";
  }
  // The offset counts from 0: "abc" against "axc" differs at byte 1.
  return label + ": differs at byte " + std::to_string(i);
}

bool admin_put_in_place(const std::string& from, const std::string& to) {
  // The scratch name is made afresh (a link planted there is removed, never
  // written through), and a record's file is read only as a plain file.
  std::string part = to + ".part";
  if (!file_copy_plain_new(from.c_str(), part.c_str(), 0666)) return false;
  // The rename comes after the full copy, so `to` never shows a half-written file.
  if (!file_rename(part.c_str(), to.c_str())) {
    file_remove(part.c_str());
    return false;
  }
  std::size_t slash = to.rfind('/');
  // Syncing the directory makes the rename itself durable; "g/report.data" syncs "g/", and a bare
  // name syncs ".".
  return dir_sync(slash == std::string::npos ? "." : to.substr(0, slash + 1).c_str());
}

ScratchGame::~ScratchGame() {
  // root stays empty until make has created the directory, so an unused object removes nothing.
  if (!root.empty()) (void)dir_remove_all(root.substr(0, root.size() - 1).c_str());
}

bool ScratchGame::make() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is unset, empty or 40 characters or longer falls back to /tmp.
  std::string base = tmp != nullptr && *tmp != '\0' && std::string(tmp).size() < 40 ? tmp : "/tmp";
  std::string templ = base + "/corvanth-replay-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a null.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) return false;
  // Set before the remaining steps, so the destructor also clears a directory that was only partly
  // filled.
  root = std::string(buf.data()) + "/";
  return dir_make((root + "g").c_str()) &&
         file_write_synced((root + "corvanth.data").c_str(), "logfile " + root + "replay.log\n") &&
         file_write_synced((root + "gamelist.data").c_str(), root + "g/\n");
}

int admin_play_again(const TurnRecord& r, ScratchGame* s) {
  if (!s->make()) return admin_fail("cannot make a scratch directory", RC_IO);
  bool ok = true;
  for (const char* t : kRecordTables) {
    std::string from = r.dir + t;
    // A table absent from the record is skipped; once one copy fails, ok stays false and no more
    // are tried.
    if (file_size_of(from.c_str()) >= 0) ok = ok && file_copy_synced(from.c_str(), (s->game() + t).c_str());
  }
  for (const char* f : {"detail.data", "orders.data"}) {
    std::string from = r.dir + f;
    if (file_size_of(from.c_str()) >= 0) ok = ok && file_copy_synced(from.c_str(), (s->game() + f).c_str());
  }
  detail* d = nullptr;
  // An empty name doubles as the failure sign: it stays empty if a copy failed or the detail file
  // did not open.
  char name[NAME_SIZE] = "";
  if (ok && detail_open(&d, s->game().c_str()) == RC_OK) detail_get_name(name, d);
  detail_close(d);
  if (!ok || name[0] == '\0') return admin_fail("cannot set the turn up from " + r.dir, RC_IO);

  std::FILE* quiet = std::fopen("/dev/null", "w");
  msg_set_console(quiet);
  int rc = turn_play(s->root.c_str(), name, static_cast<unsigned>(r.seed));
  log_stop();
  // The console is reset before quiet is closed, so messages never go to a closed stream.
  msg_set_console(nullptr);
  if (quiet != nullptr) std::fclose(quiet);
  if (rc != RC_OK) {
    return admin_fail("the replay of turn " + std::to_string(r.turn) + " failed (status " + std::to_string(rc) + ")", rc);
  }
  return RC_OK;
}
