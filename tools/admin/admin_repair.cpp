// repair: after check found index problems, builds every damaged index anew
// from its data file, as a pack does (one entry per record, in data order,
// then sorted stably by key), under the run lock.  Before it changes anything
// it writes a record of kind "repair" as the game's next record entry,
// holding the files as they were, so that rollback can undo it.  It refuses
// when a data file itself is damaged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "admin.h"
#include "admin_integrity.h"
#include "admin_record.h"
#include "admin_tables.h"
#include "host/lock.h"
#include "tool_files.h"
#include "util/result.h"

namespace {

// Writes a whole file durably: new name, sync, rename, sync the directory.
bool durable_write(const std::string& dir, const std::string& name, const std::string& tmp_name,
                   const std::string& bytes) {
  const std::string tmp = dir + tmp_name;
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), (dir + name).c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  int d = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (d < 0) return false;
  ok = fsync(d) == 0;
  close(d);
  return ok;
}

const char* const kRecordedFiles[] = {"empire.data", "empire.index", "planet.data", "planet.index",
                                      "fleets.data", "fleets.index", "detail.data", "orders.data"};

// Writes the record of the repair; its number, or -1 after an error line.
int write_record(const std::string& game_dir, const std::vector<std::string>& repaired) {
  int number = 1;
  std::vector<RecordEntry> records = record_list(game_dir);
  if (!records.empty()) number = records.back().number + 1;
  const std::string dir = record_dir(game_dir, number);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    admin_fail("cannot make the record " + dir + ": " + ec.message(), RC_IO);
    return -1;
  }
  for (const char* f : kRecordedFiles) {
    std::string bytes;
    if (!tool_read_file(game_dir + f, bytes)) continue;  // a missing index stays missing
    if (!durable_write(dir, f, std::string(f) + ".new", bytes)) {
      admin_fail("cannot write the record " + dir + f, RC_IO);
      return -1;
    }
  }
  std::string text = "turn " + std::to_string(number) + "\nkind repair\nstarted " +
                     std::to_string(static_cast<long long>(std::time(nullptr))) + "\nrepaired";
  for (const std::string& r : repaired) text += " " + r;
  text += "\n";
  if (!durable_write(dir, "record", "record.new", text)) {
    admin_fail("cannot write the record " + dir + "record", RC_IO);
    return -1;
  }
  return number;
}

int run_repair(const AdminGlobals& g) {
  AdminGame game;
  if (admin_find_game(g, game) != RC_OK) return RC_NONE;
  switch (lock_create(game.config.c_str())) {
    case RC_OK:
      break;
    case RC_EXISTS:
      return admin_fail(
          "a run holds the lock " + game.config + "corvanth.sem; repair waits until it is gone",
          RC_EXISTS);
    default:
      return admin_fail("cannot take the lock " + game.config + "corvanth.sem", RC_IO);
  }
  struct Unlock {
    const std::string& path;
    ~Unlock() { lock_remove(path.c_str()); }
  } unlock{game.config};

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
  int number = write_record(game.dir, repaired);
  if (number < 0) return RC_IO;
  for (int t = 0; t < 3; ++t) {
    if (!r.index_damaged[t]) continue;
    const TableLayout& l = kTableLayouts[t];
    std::string data;
    if (!tool_read_file(game.dir + l.table + ".data", data)) {
      return admin_fail("cannot read " + game.dir + l.table + ".data", RC_IO);
    }
    if (!durable_write(game.dir, std::string(l.table) + ".index", std::string(l.table) + ".temp",
                       index_rebuilt(l, data))) {
      return admin_fail("cannot write " + game.dir + l.table + ".index", RC_IO);
    }
    std::cout << game.dir << l.table << ".index: built anew from " << l.table << ".data ("
              << (data.size() - 8) / static_cast<std::size_t>(l.record) << " entries)\n";
  }
  const std::string dir = record_dir(game.dir, number);
  if (!durable_write(dir, "finished", "finished.new", "")) {
    return admin_fail("cannot finish the record " + dir, RC_IO);
  }
  std::cout << "the files as they were are in " << dir << "; corvanth-admin rollback -turn "
            << number << " undoes the repair\n";
  return RC_OK;
}

AdminCommand repair_command(
    "repair", "builds every damaged index anew from its data file, keeping a record to undo it",
    [](CLI::App&) {}, [](const AdminGlobals& g) -> int { return run_repair(g); });

}  // namespace
