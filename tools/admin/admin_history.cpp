// corvanth-admin history: the turns on record, one line each.
#include <ctime>
#include <iomanip>
#include <iostream>
#include <vector>

#include "admin_record.h"
#include "admin_repairs.h"
#include "util/result.h"

namespace {

// Prints the recorded turns of one game as a table, with the repairs set in between. history()
// collects turn numbers and repair records separately and merges them while printing, which relies
// on both lists being in ascending order. The small functions above it format single cells, and a
// value that cannot be had is shown as a mark rather than ending the listing.
std::string local_time(long long t) {
  std::time_t when = static_cast<std::time_t>(t);
  std::tm tm{};
  if (localtime_r(&when, &tm) == nullptr) return "?";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// A negative count prints as "-", so it stays distinct from a real 0.
std::string count(long n) {
  return n < 0 ? "-" : std::to_string(n);
}

// One line for a repair, below the turn it followed.
void repair_line(const RepairRecord& r, long latest) {
  std::cout << "    +  " << std::left << std::setw(19) << local_time(r.time) << std::right
            << "  repair of " << (r.repaired.empty() ? "?" : r.repaired)
            << (r.finished ? "" : " (stopped half way)");
  // Only a repair made after the newest recorded turn gets the hint: with latest 7, a repair after
  // turn 7 names turn 8.
  if (r.after == latest) std::cout << "; rollback -turn " << latest + 1 << " undoes it";
  std::cout << "\n";
}

int history(const AdminGlobals& g) {
  AdminGame game;
  if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
  std::vector<long> turns;
  if (!record_list(game.dir, &turns)) {
    return admin_fail("cannot read " + record_history_dir(game.dir), RC_IO);
  }
  if (turns.empty()) {
    std::cout << "no turn on record in " << record_history_dir(game.dir) << "\n";
    return RC_OK;
  }
  std::cout << " turn  started              orders  reports  state          bytes\n";
  int status = RC_OK;
  const std::vector<RepairRecord> repairs = repair_records(game.dir);
  std::size_t next_repair = 0;
  for (long t : turns) {
    // Prints the repairs that belong before this turn's row. With turns 4 and 5, a repair after 4
    // is held back at row 4, since 4 < 4 is false, and comes out just ahead of row 5.
    for (; next_repair < repairs.size() && repairs[next_repair].after < t; ++next_repair) {
      repair_line(repairs[next_repair], turns.back());
    }
    TurnRecord r;
    if (record_read(game.dir, t, &r) != RC_OK) {
      std::cout << std::setw(5) << t << "  (unreadable record file)\n";
      // One bad record does not end the listing; the status remembers it, and later good rows do
      // not reset it.
      status = RC_BAD;
      continue;
    }
    bool create = r.kind == RecordKind::kCreate;
    std::cout << std::setw(5) << t << "  " << std::left << std::setw(19) << local_time(r.started)
              << std::right << "  " << std::setw(6)
              << (create ? "create" : count(admin_count_orders(r.dir))) << "  " << std::setw(7)
              << count(admin_count_reports(r.dir + "report.data")) << "  " << std::left
              << std::setw(10) << (r.finished ? "finished" : "UNFINISHED") << std::right
              << std::setw(10) << admin_dir_bytes(r.dir) << "\n";
  }
  // What is left followed the last turn in the table, so no later row could have printed it.
  for (; next_repair < repairs.size(); ++next_repair)
    repair_line(repairs[next_repair], turns.back());
  return status;
}

AdminCommand history_command(
    "history", "lists the turns on record, one line each", [](CLI::App&) {}, history);

}  // namespace
