// repair: after check found index problems, builds every damaged index anew
// from its data file, as a pack does (one entry per record, in data order,
// then sorted stably by key), under the run lock.  Before it changes anything
// it keeps the files as they were in history/repair-NNNN-T/ (NNNN the latest
// turn record, T the time), beside the turn records and not one of them, so
// the numbers of the turns stay the numbers of the turns played.  rollback
// -turn N+1 (N the latest turn) undoes every repair made since turn N;
// repair --undo undoes the latest one.  It refuses when a data file itself is
// damaged, and on a game whose latest turn did not finish (recover first).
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
  if (r.unreadable) {
    for (const Problem& p : r.problems) std::cerr << problem_line(p) << "\n";
    return admin_fail("cannot read the game's tables", RC_NONE);
  }
  bool data_damaged = false, index_damaged = false;
  for (int t = 0; t < 3; ++t) {
    data_damaged = data_damaged || r.data_damaged[t];
    index_damaged = index_damaged || r.index_damaged[t];
  }
  if (data_damaged) {
    for (int t = 0; t < 3; ++t) {
      if (!r.data_damaged[t]) continue;
      std::cerr << kAdminTool << ": " << game.dir << kTableLayouts[t].table
                << ".data itself is damaged (corvanth-admin check says how); repair builds only "
                   "indexes.  Put the game back to before the turn that damaged it with "
                   "corvanth-admin rollback -turn N (corvanth-admin history lists the turns), or "
                   "copy the table's two files from its latest good record history/NNNN/\n";
    }
    return RC_MAGIC;
  }
  if (!index_damaged) {
    std::cout << game.name << ": no index is damaged; nothing to repair\n";
    return RC_OK;
  }
  std::vector<std::string> repaired;
  for (int t = 0; t < 3; ++t) {
    if (r.index_damaged[t]) repaired.push_back(std::string(kTableLayouts[t].table) + ".index");
  }
  const std::string dir = write_record(game.dir, repaired);
  if (dir.empty()) return RC_IO;
  for (int t = 0; t < 3; ++t) {
    if (!r.index_damaged[t]) continue;
    const TableLayout& l = kTableLayouts[t];
    std::string data;
    if (!tool_read_file(game.dir + l.table + ".data", data)) {
      return admin_fail("cannot read " + game.dir + l.table + ".data", RC_IO);
    }
    if (!repair_write_file(game.dir, std::string(l.table) + ".index",
                           std::string(l.table) + ".temp", index_rebuilt(l, data))) {
      return admin_fail("cannot write " + game.dir + l.table + ".index", RC_IO);
    }
    std::cout << game.dir << l.table << ".index: built anew from " << l.table << ".data ("
              << (data.size() - 8) / static_cast<std::size_t>(l.record) << " entries)\n";
  }
  if (!repair_write_file(dir, "finished", "finished.new", "")) {
    return admin_fail("cannot finish the record " + dir, RC_IO);
  }
  std::cout << "the files as they were are in " << dir << "; corvanth-admin rollback -turn "
            << (rc == RC_OK ? latest.turn + 1 : 1) << " (or repair --undo) puts them back\n";
  return RC_OK;
}

AdminCommand repair_command(
    "repair", "builds every damaged index anew from its data file, keeping the files to undo it",
    [](CLI::App& app) {
      app.add_flag("--undo", g_undo, "put back the files the latest repair kept");
    },
    [](const AdminGlobals& g) -> int { return run_repair(g); });

}  // namespace
