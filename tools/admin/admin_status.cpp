// status: the game at a glance, as text or as one JSON object.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "admin.h"
#include "host/lock.h"
#include "record/record.h"
#include "admin_turns.h"
#include "admin_tables.h"
#include "services/detail.h"
#include "tool_show.h"
#include "util/result.h"

namespace {

// Collects what is known of one game and prints it either as JSON or as a text table. run_status
// finds the game, opens its detail file, reads its tables and then derives the standings, the turn
// counts and the lock state before it prints anything, so a failure in the first three gives an
// error and no partial output. Once detail_open has succeeded, every way out must close the detail
// handle. The command object at the end registers run_status, and its --json flag picks the form.
nlohmann::json detail_json(const detail* d) {
  char name[16];
  detail_get_name(name, d);
  nlohmann::json j;
  json_put_text(j, "name", name);
  // Bounds go out as stored, xmax and ymax excluded, while the phase numbers become true or false.
  nlohmann::json rest = {{"planets", d->planets},
          {"xmin", d->xmin},
          {"xmax", d->xmax},
          {"ymin", d->ymin},
          {"ymax", d->ymax},
          {"maxdist", d->maxdist},
          {"speed", d->speed},
          {"movement", d->movement_phase != 0},
          {"orders", d->orders_phase != 0},
          {"production", d->production_phase != 0},
          {"victory", d->victory_phase != 0}};
  j.update(rest);
  return j;
}

// Tells a home that is missing from the planet table from one that nobody holds. Rows print the
// result with a plain %s, so the width 15 here has to match the heading's column.
std::string holder(const Standing& s) {
  if (!s.home_exists) return show_cell("(no such planet)", 15);
  return s.home_owner.empty() ? show_cell("nobody", 15) : show_cell(s.home_owner, 15);
}

int run_status(const AdminGlobals& g, bool json) {
  AdminGame game;
  if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
  detail* d = nullptr;
  if (detail_open(&d, game.dir.c_str()) != RC_OK) {
    return admin_fail("cannot read the detail file " + game.dir + "detail.data", RC_BAD);
  }
  GameTables t;
  std::string error;
  if (int rc = tables_read(game.dir, t, error); rc != RC_OK) {
    detail_close(d);
    return admin_fail(error, rc);
  }
  const Standings s = standings_of(t);
  const RecordTurns rec = record_turns(game.dir);
  // The lock file lies under the configuration prefix, not in the game's directory.
  const int lock = lock_state(game.config.c_str());

  if (json) {
    nlohmann::json out;
    out["game"] = detail_json(d);
    json_put_text(out, "directory", game.dir);
    // Only finished turns count here, while records also takes in creates and unfinished runs: a
    // create, two finished turns and a broken third give 2 and 4.
    out["turns_on_record"] = rec.finished;
    out["records"] = rec.records;
    // "free", "live" (a run works on the game) or "dead" (left by a run that ended).
    out["run_lock"] = lock == LOCK_LIVE ? "live" : lock == LOCK_STALE ? "dead" : "free";
    // An explicit array makes a game without empires print [] instead of null.
    nlohmann::json empires = nlohmann::json::array();
    for (const Standing& e : s.empires) {
      nlohmann::json empire;
      json_put_text(empire, "name", e.name);
      json_put_text(empire, "home", e.home);
      empire["home_exists"] = e.home_exists;
      json_put_text(empire, "home_owner", e.home_owner);
      empire.update({{"planets", e.planets},
                         {"ships_on_planets", e.ships},
                         {"production", e.production},
                         {"fleets", e.fleets},
                         {"ships_in_flight", e.ships_in_flight}});
      empires.push_back(empire);
    }
    out["empires"] = empires;
    if (s.victor.empty()) {
      // The key stays present without a winner, so readers can test for null.
      out["victor"] = nullptr;
    } else {
      json_put_text(out, "victor", s.victor);
    }
    out["planets"] = s.planets;
    out["unowned_planets"] = s.unowned;
    out["unowned_ships"] = s.unowned_ships;
    out["fleets"] = s.fleets;
    std::cout << json_text(out, 2) << "\n";
    detail_close(d);
    return RC_OK;
  }

  char name[16];
  detail_get_name(name, d);
  std::printf("Game %s in %s\n", show_text(name).c_str(), show_text(game.dir).c_str());
  // The stored maxima are excluded, so the text takes one off: xmin -20 and xmax 20 read as x -20
  // to 19.
  std::printf("  %d planets on x %d to %d, y %d to %d; maxdist %d, speed %d\n", d->planets, d->xmin,
              d->xmax - 1, d->ymin, d->ymax - 1, d->maxdist, d->speed);
  // Each name brings its own leading space, which is why the format has none after the colon.
  std::string off;
  if (d->movement_phase == 0) off += " movement";
  if (d->orders_phase == 0) off += " orders";
  if (d->production_phase == 0) off += " production";
  if (d->victory_phase == 0) off += " victory";
  std::printf("  phases switched off:%s\n", off.empty() ? " none" : off.c_str());
  if (rec.records == 0) {
    std::printf("  turns on record: none (the game has no record)\n");
  } else {
    std::printf("  turns on record: %d (%d records)\n", rec.finished, rec.records);
  }
  // A turn or create that did not finish keeps every later turn out until it
  // is recovered, whether or not its lock is still there.
  TurnRecord latest;
  if (record_latest(game.dir, &latest) == RC_OK && !latest.finished) {
    const std::string what = latest.kind == RecordKind::kCreate
                                 ? std::string("the create")
                                 : "turn " + std::to_string(latest.turn);
    std::printf("  latest run: %s did not finish; no turn runs until corvanth-admin recover -game %s "
                "puts it right\n",
                what.c_str(), name);
  }
  if (lock == LOCK_STALE) {
    std::printf("  run lock: %scorvanth.sem was left by a run that ended; no turn runs until "
                "corvanth-admin recover -game %s removes it\n",
                game.config.c_str(), name);
  } else if (lock == LOCK_LIVE) {
    std::printf("  run lock: held by a run working now\n");
  }
  std::printf("\n%-15s  %-15s  %-15s  %7s  %9s  %6s  %9s\n", "empire", "home planet", "held by",
              "planets", "ships", "fleets", "in flight");
  // The widths repeat those of the heading and must change with it. Production is shown in the
  // JSON form only.
  for (const Standing& e : s.empires) {
    std::printf("%s  %s  %s  %7ld  %9lld  %6ld  %9lld\n", show_cell(e.name, 15).c_str(),
                show_cell(e.home, 15).c_str(), holder(e).c_str(), e.planets, e.ships, e.fleets,
                e.ships_in_flight);
  }
  if (s.empires.empty()) std::printf("(no empire has joined)\n");
  std::printf("\nplanets: %ld, nobody's: %ld with %lld ships; fleets in flight: %ld\n", s.planets,
              s.unowned, s.unowned_ships, s.fleets);
  if (!s.victor.empty()) {
    std::printf("victory: %s holds every home planet\n", show_text(s.victor).c_str());
  } else {
    std::printf("victory: nobody holds every home planet\n");
  }
  detail_close(d);
  return RC_OK;
}

// At namespace scope because the lambda that binds the flag and the one that reads it run at
// different times, with parsing in between.
bool g_json = false;

AdminCommand status_command(
    "status", "the game at a glance: its rules, turns on record, every empire's standing",
    [](CLI::App& app) { app.add_flag("--json", g_json, "one JSON object"); },
    [](const AdminGlobals& g) -> int { return run_status(g, g_json); });

}  // namespace
