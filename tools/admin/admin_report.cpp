// corvanth-admin report -turn N [-o FILE]: writes the report of a finished
// turn again, from its record.
#include <iostream>

#include "admin_record.h"
#include "tool_output.h"
#include "util/dir.h"
#include "util/result.h"

namespace {

long g_turn = -1;
std::string g_out;

int report(const AdminGlobals& g) {
  AdminGame game;
  if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
  TurnRecord r;
  if (int rc = admin_read_record(game, g_turn, &r); rc != RC_OK) return rc;
  std::string kept = r.dir + "report.data";
  // A turn that did not finish is refused even if its record holds a report.data.
  if (!r.finished || file_size_of(kept.c_str()) < 0) {
    return admin_fail("turn " + std::to_string(g_turn) + " has no finished report on record", RC_NONE);
  }
  // With -o the copy goes to the operator's file and the game's lock is not taken; the target must
  // first pass the check against the game's directory, whose error text is passed on.
  if (!g_out.empty()) {
    std::string error;
    if (int rc = tool_output_file_allowed(g_out, game.dir, error); rc != RC_OK) {
      return admin_fail(error, rc);
    }
    if (!admin_put_in_place(kept, g_out)) return admin_fail("cannot write " + g_out, RC_IO);
    std::cout << "report of turn " << g_turn << " written to " << g_out << "\n";
    return RC_OK;
  }
  // Taken before looking for report.data and held until the return, so the look and the write fall
  // under one hold of the lock.
  AdminLock lock;
  if (int rc = lock.take(game.config, false); rc != RC_OK) return rc;
  std::string live = game.dir + "report.data";
  // An undelivered report is never replaced, even by a copy of the same turn; the operator has to
  // choose another file.
  if (file_in_the_way(live.c_str())) {
    return admin_fail(live + " exists (not yet delivered); give -o FILE to write the copy elsewhere",
                      RC_EXISTS);
  }
  if (!admin_put_in_place(kept, live)) return admin_fail("cannot write " + live, RC_IO);
  std::cout << "report of turn " << g_turn << " written to " << live << "\n";
  return RC_OK;
}

AdminCommand report_command(
    "report", "writes the report of a finished turn again",
    [](CLI::App& app) {
      app.add_option("--turn", g_turn, "the turn")->required();
      app.add_option("-o", g_out, "write to FILE instead of the game's report.data");
    },
    report);

}  // namespace
