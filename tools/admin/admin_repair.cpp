// repair: after check found problems, mends every damaged table under the
// run lock: a damaged index is built anew from its data file, as a pack does
// (one entry per record, in data order, then sorted stably by key); a
// damaged data file is made again, with its index, exactly as the latest
// turn left it, by playing that turn again from its record.  Before it changes anything
// it keeps the files as they were in history/repair-NNNN-T/ (NNNN the latest
// turn record, T the time), beside the turn records and not one of them, so
// the numbers of the turns stay the numbers of the turns played.  rollback
// -turn N+1 (N the latest turn) undoes every repair made since turn N;
// repair --undo undoes the latest one.  It refuses a game whose latest turn
// did not finish (recover first).
#include <ctime>
#include <filesystem>
#include <iostream>

#include "admin.h"
#include "admin_integrity.h"
#include "admin_record.h"
#include "admin_repairs.h"
#include "admin_tables.h"
#include "record/record_write.h"
#include "tool_files.h"
#include "util/dir.h"
#include "util/file.h"
#include "util/result.h"

namespace {

bool g_undo = false;

const char* const kRecordedFiles[] = {"empire.data", "empire.index", "planet.data", "planet.index",
                                      "fleets.data", "fleets.index", "detail.data", "orders.data"};

// Keeps the files as they are before the repair; the record's directory, or
// "" after an error line.
std::string write_record(const std::string& game_dir, const std::vector<std::string>& repaired) {
  std::vector<long> turns;
  long latest = record_list(game_dir, &turns) && !turns.empty() ? turns.back() : 0;
  const long long now = static_cast<long long>(std::time(nullptr));
  std::string dir;
  for (long long t = now;; ++t) {
    dir = game_dir + "history/repair-" + record_name(latest) + "-" + std::to_string(t) + "/";
    if (!std::filesystem::exists(dir)) break;
  }
  const std::string temp = dir.substr(0, dir.size() - 1) + ".temp/";
  std::error_code ec;
  std::filesystem::remove_all(temp, ec);
  std::filesystem::create_directories(temp, ec);
  if (ec) {
    admin_fail("cannot make " + temp + ": " + ec.message(), RC_IO);
    return "";
  }
  for (const char* f : kRecordedFiles) {
    std::string bytes;
    if (file_size_of((game_dir + f).c_str()) < 0) continue;  // a missing index stays missing
    if (!tool_read_file(game_dir + f, bytes)) {
      admin_fail("cannot read " + game_dir + f, RC_IO);
      return "";
    }
    if (!repair_write_file(temp, f, std::string(f) + ".new", bytes)) {
      admin_fail("cannot write " + temp + f, RC_IO);
      return "";
    }
  }
  std::string text = "kind repair\nafter " + std::to_string(latest) + "\nstarted " +
                     std::to_string(now) + "\nrepaired";
  for (const std::string& r : repaired) text += " " + r;
  text += "\n";
  if (!repair_write_file(temp, "record", "record.new", text)) {
    admin_fail("cannot write " + temp + "record", RC_IO);
    return "";
  }
  std::filesystem::rename(temp.substr(0, temp.size() - 1), dir.substr(0, dir.size() - 1), ec);
  if (ec || !record_sync_dir(record_history_dir(game_dir))) {
    admin_fail("cannot make " + dir + (ec ? ": " + ec.message() : std::string()), RC_IO);
    return "";
  }
  return dir;
}

// Puts back the files the latest repair kept, when no turn was played since.
int undo(const AdminGame& game, long latest) {
  std::vector<RepairRecord> repairs = repair_records(game.dir);
  if (repairs.empty()) return admin_fail("the game has no repair to undo", RC_NONE);
  const RepairRecord& r = repairs.back();
  if (r.after != latest) {
    const std::string next = std::to_string(r.after + 1);
    return admin_fail("the latest repair (" + r.dir + ") was made before turn " + next +
                          ", which has been played since: corvanth-admin rollback -turn " + next +
                          " puts the game back to before that turn, and then rollback -turn " +
                          next + " once more undoes the repair",
                      RC_BAD);
  }
  if (int rc = repair_put_back(game.dir, r); rc != RC_OK) return rc;
  const std::string done = record_history_dir(game.dir) + "undone-" + r.name;
  if (!file_rename((record_history_dir(game.dir) + r.name).c_str(), done.c_str()) ||
      !record_sync_dir(record_history_dir(game.dir))) {
    return admin_fail("the files are back, but " + r.dir + " could not be renamed " + done, RC_IO);
  }
  std::cout << "the files as they were before the repair are back; the repair's record is now "
            << done << "/\n";
  return RC_OK;
}

// Where the tables of a game are made again as its latest turn left them:
// the create's record itself, or the scratch game `*s` in which the latest
// turn was played again from its verified record.  0 with `*source` set, or
// a status after the error line of what failed.
int rebuild_source(const AdminGame& game, const TurnRecord& latest, ScratchGame* s,
                   std::string* source) {
  TurnRecord checked;
  if (int rc = admin_read_record(game, latest.turn, &checked); rc != RC_OK) return rc;
  if (checked.kind == RecordKind::kCreate) {
    *source = checked.dir;
    return RC_OK;
  }
  if (int rc = admin_play_again(checked, s); rc != RC_OK) return rc;
  *source = s->game();
  return RC_OK;
}

int run_repair(const AdminGlobals& g) {
  AdminGame game;
  if (admin_find_game(g, game) != RC_OK) return RC_NONE;
  AdminLock lock;
  if (int rc = lock.take(game.config, false); rc != RC_OK) return rc;
  TurnRecord latest;
  int rc = record_latest(game.dir, &latest);
  if (rc != RC_OK && rc != RC_NONE) {
    return admin_fail("cannot read the turn records in " + record_history_dir(game.dir), rc);
  }
  if (rc == RC_OK && !latest.finished) {
    const std::string what = latest.kind == RecordKind::kCreate
                                 ? std::string("the create")
                                 : "turn " + std::to_string(latest.turn);
    return admin_fail(what + " of game \"" + game.name +
                          "\" did not finish: corvanth-admin recover -game " + game.name +
                          " puts its tables back first",
                      RC_UNFINISHED);
  }
  if (g_undo) return undo(game, rc == RC_OK ? latest.turn : 0);

  IntegrityResult r = integrity_check(game.dir);
  bool data_damaged = false, index_damaged = false;
  for (int t = 0; t < 3; ++t) {
    // A record naming what is not there is damage of its own data file.
    r.data_damaged[t] = r.data_damaged[t] || r.names_damaged[t];
    data_damaged = data_damaged || r.data_damaged[t];
    index_damaged = index_damaged || r.index_damaged[t];
  }
  if (!data_damaged && !index_damaged) {
    std::cout << game.name << ": no table is damaged; nothing to repair\n";
    return RC_OK;
  }
  const bool recorded = rc == RC_OK;
  // A damaged data file is made again exactly: the latest record holds the
  // tables before its turn with the turn's orders and seed, and the turn
  // played again from them leaves the tables as it left them then (the
  // create's record holds the tables as made).
  ScratchGame s;
  std::string source;
  // An index that does not match its data file may be the right one, where
  // the data file was overwritten (a record's key, say): the latest turn
  // played again tells.  Without it an index is built from its data file.
  int made = recorded ? rebuild_source(game, latest, &s, &source) : RC_NONE;
  if (data_damaged && made != RC_OK) {
    for (const Problem& p : r.problems) std::cerr << problem_line(p) << "\n";
    if (!recorded) {
      return admin_fail("a data file of game \"" + game.name +
                            "\" is damaged and the game has no record to make it again from: put "
                            "its table files back from a backup",
                        RC_MAGIC);
    }
    return admin_fail("a data file of game \"" + game.name + "\" is damaged, and its latest record " +
                          latest.dir + " cannot make it again (see above): put the table files "
                          "back from a backup",
                      RC_MAGIC);
  }
  if (!source.empty()) {
    for (int t = 0; t < 3; ++t) {
      if (!r.index_damaged[t] || r.data_damaged[t]) continue;
      const std::string data = std::string(kTableLayouts[t].table) + ".data";
      if (!admin_first_difference(source + data, game.dir + data, data).empty()) {
        r.data_damaged[t] = true;
        std::cout << game.dir << data << " differs from the one turn " << latest.turn
                  << " left: it is damaged too\n";
      }
    }
  }
  std::vector<std::string> repaired;
  for (int t = 0; t < 3; ++t) {
    if (r.data_damaged[t]) repaired.push_back(std::string(kTableLayouts[t].table) + ".data");
    if (r.data_damaged[t] || r.index_damaged[t]) {
      repaired.push_back(std::string(kTableLayouts[t].table) + ".index");
    }
  }
  const std::string dir = write_record(game.dir, repaired);
  if (dir.empty()) return RC_IO;
  for (int t = 0; t < 3; ++t) {
    const TableLayout& l = kTableLayouts[t];
    const std::string table = l.table;
    if (r.data_damaged[t]) {
      for (const std::string& f : {table + ".data", table + ".index"}) {
        std::string bytes;
        if (!tool_read_file(source + f, bytes)) return admin_fail("cannot read " + source + f, RC_IO);
        if (!repair_write_file(game.dir, f, table + ".temp", bytes)) {
          return admin_fail("cannot write " + game.dir + f, RC_IO);
        }
      }
      std::cout << game.dir << table << ".data and " << table << ".index: made again "
                << (recorded && latest.kind == RecordKind::kTurn
                        ? "by playing turn " + std::to_string(latest.turn) + " again from its record"
                        : std::string("from the create's record"))
                << "\n";
      continue;
    }
    if (!r.index_damaged[t]) continue;
    std::string data;
    if (!tool_read_file(game.dir + table + ".data", data)) {
      return admin_fail("cannot read " + game.dir + table + ".data", RC_IO);
    }
    if (!repair_write_file(game.dir, table + ".index", table + ".temp", index_rebuilt(l, data))) {
      return admin_fail("cannot write " + game.dir + table + ".index", RC_IO);
    }
    std::cout << game.dir << table << ".index: built anew from " << table << ".data ("
              << (data.size() - 8) / static_cast<std::size_t>(l.record) << " entries)\n";
  }
  if (!repair_write_file(dir, "finished", "finished.new", "")) {
    return admin_fail("cannot finish the record " + dir, RC_IO);
  }
  std::cout << "the files as they were are in " << dir << "; corvanth-admin rollback -turn "
            << (recorded ? latest.turn + 1 : 1) << " (or repair --undo) puts them back\n";
  // What the repair could not mend (a game changed by hand since its latest
  // turn, say) is named, not passed over.
  IntegrityResult after = integrity_check(game.dir);
  if (!after.problems.empty()) {
    for (const Problem& p : after.problems) std::cerr << problem_line(p) << "\n";
    return admin_fail("the tables still have problems after the repair", RC_BAD);
  }
  return RC_OK;
}

AdminCommand repair_command(
    "repair",
    "mends every damaged table (an index from its data file, a data file from the latest record), "
    "keeping the files to undo it",
    [](CLI::App& app) {
      app.add_flag("--undo", g_undo, "put back the files the latest repair kept");
    },
    [](const AdminGlobals& g) -> int { return run_repair(g); });

}  // namespace
