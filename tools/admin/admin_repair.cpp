// repair: after check found index problems, builds every damaged index anew
// from its data file, as a pack does (one entry per record, in data order,
// then sorted stably by key), under the run lock.  Before it changes anything
// it keeps the files as they were in history/repair-NNNN-T/ (NNNN the latest
// turn record, T the time), beside the turn records and not one of them, so
// the numbers of the turns stay the numbers of the turns played; repair
// --undo puts the latest repair's files back.  It refuses when a data file
// itself is damaged.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

#include "admin.h"
#include "admin_integrity.h"
#include "admin_record.h"
#include "admin_tables.h"
#include "tool_files.h"
#include "util/result.h"

namespace {

bool g_undo = false;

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

// The repairs kept in the game's history/, oldest first.
std::vector<std::string> repairs_of(const std::string& game_dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(game_dir + "history", ec)) {
    std::string n = e.path().filename().string();
    if (n.rfind("repair-", 0) == 0 && e.is_directory() &&
        std::filesystem::exists(e.path() / "finished")) {
      out.push_back(n);
    }
  }
  // repair-NNNN-T: the latest turn, then the time, both as numbers.
  auto key = [](const std::string& n) {
    std::size_t dash = n.find('-', 7);
    return std::make_pair(std::atol(n.c_str() + 7),
                          dash == std::string::npos ? 0L : std::atol(n.c_str() + dash + 1));
  };
  std::sort(out.begin(), out.end(),
            [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
  return out;
}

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
    if (!tool_read_file(game_dir + f, bytes)) continue;  // a missing index stays missing
    if (!durable_write(temp, f, std::string(f) + ".new", bytes)) {
      admin_fail("cannot write " + temp + f, RC_IO);
      return "";
    }
  }
  std::string text = "kind repair\nafter " + std::to_string(latest) + "\nstarted " +
                     std::to_string(now) + "\nrepaired";
  for (const std::string& r : repaired) text += " " + r;
  text += "\n";
  if (!durable_write(temp, "record", "record.new", text)) {
    admin_fail("cannot write " + temp + "record", RC_IO);
    return "";
  }
  std::filesystem::rename(temp.substr(0, temp.size() - 1), dir.substr(0, dir.size() - 1), ec);
  if (ec) {
    admin_fail("cannot make " + dir + ": " + ec.message(), RC_IO);
    return "";
  }
  return dir;
}

// Puts back the files the latest repair kept.
int undo(const AdminGame& game) {
  std::vector<std::string> repairs = repairs_of(game.dir);
  if (repairs.empty()) return admin_fail("the game has no repair to undo", RC_NONE);
  const std::string dir = game.dir + "history/" + repairs.back() + "/";
  for (const char* f : kRecordedFiles) {
    std::string bytes;
    if (std::string(f) == "orders.data" || std::string(f) == "detail.data") continue;
    if (!tool_read_file(dir + f, bytes)) {
      std::remove((game.dir + f).c_str());  // it was missing before the repair
      continue;
    }
    std::string table(f);
    table = table.substr(0, table.find('.'));
    if (!durable_write(game.dir, f, table + ".temp", bytes)) {
      return admin_fail("cannot write " + game.dir + f, RC_IO);
    }
  }
  std::error_code ec;
  const std::string done = game.dir + "history/undone-" + repairs.back();
  std::filesystem::rename(dir.substr(0, dir.size() - 1), done, ec);
  std::cout << "the files as they were before the repair are back; the repair's record is now "
            << done << "/\n";
  return RC_OK;
}

int run_repair(const AdminGlobals& g) {
  AdminGame game;
  if (admin_find_game(g, game) != RC_OK) return RC_NONE;
  AdminLock lock;
  if (int rc = lock.take(game.config, false); rc != RC_OK) return rc;
  if (g_undo) return undo(game);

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
    if (!durable_write(game.dir, std::string(l.table) + ".index", std::string(l.table) + ".temp",
                       index_rebuilt(l, data))) {
      return admin_fail("cannot write " + game.dir + l.table + ".index", RC_IO);
    }
    std::cout << game.dir << l.table << ".index: built anew from " << l.table << ".data ("
              << (data.size() - 8) / static_cast<std::size_t>(l.record) << " entries)\n";
  }
  if (!durable_write(dir, "finished", "finished.new", "")) {
    return admin_fail("cannot finish the record " + dir, RC_IO);
  }
  std::cout << "the files as they were are in " << dir
            << "; corvanth-admin repair --undo puts them back\n";
  return RC_OK;
}

AdminCommand repair_command(
    "repair", "builds every damaged index anew from its data file, keeping the files to undo it",
    [](CLI::App& app) {
      app.add_flag("--undo", g_undo, "put back the files the latest repair kept");
    },
    [](const AdminGlobals& g) -> int { return run_repair(g); });

}  // namespace
