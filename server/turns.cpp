#include "turns.h"

#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "games.h"
#include "host_run.h"
#include "corvanth/corvanth.h"
#include "orders_text.h"
#include "report_split.h"
#include "report_text.h"
#include "reports_store.h"
#include "server_util.h"

namespace {

// How long the server waits before it tries again a turn that the host
// refused with status 5 (another run holds the lock).
constexpr int64_t RETRY_SECONDS = 20;

std::mutex games_mutex;
std::map<int64_t, std::unique_ptr<std::mutex>> game_mutexes;

std::mutex& game_mutex(int64_t id) {
  std::lock_guard<std::mutex> lock(games_mutex);
  auto& m = game_mutexes[id];
  if (!m) m = std::make_unique<std::mutex>();
  return *m;
}

DbStatus set_step(Db& db, int64_t id, const std::string& step, int64_t turn) {
  return db.prepare("UPDATE games SET step = ?1, step_turn = ?2, retry_at = 0 WHERE id = ?3")
      .bind(1, step)
      .bind(2, turn)
      .bind(3, id)
      .run();
}

// Stops the game and tells the sysop (the game's problem on the admin page,
// its event log and the server's standard error).
TurnOutcome stop_game(Db& db, const Game& g, int64_t turn, const std::string& why) {
  std::string text = "turn " + std::to_string(turn) + " of game " + g.name + " stopped: " + why;
  (void)db.prepare("UPDATE games SET state = 'stopped', problem = ?1 WHERE id = ?2").bind(1, text).bind(2, g.id).run();
  game_event(db, g.id, text);
  return {500, text, turn};
}

// The orders of turn `turn`: joins first (so a new empire's own orders of
// the same turn find it), then resignations, then each player's accepted
// orders in the order the players joined.
DbStatus turn_orders(Db& db, const Game& g, int64_t turn, std::vector<order>& out, std::string& problem) {
  out.clear();
  std::vector<Player> players;
  if (DbStatus s = game_players(db, g.id, players); !s) return s;
  for (const Player& p : players) {
    if (p.status != "pending" || p.joined_turn > turn) continue;
    order o{};
    o.kind = 'J';
    o.player_id = static_cast<int32_t>(p.id);
    std::snprintf(o.empire_name, sizeof o.empire_name, "%s", p.empire.c_str());
    out.push_back(o);
  }
  for (const Player& p : players) {
    if (p.status != "resigning") continue;
    order o{};
    o.kind = 'R';
    std::snprintf(o.empire_name, sizeof o.empire_name, "%s", p.empire.c_str());
    out.push_back(o);
  }
  Stmt q = db.prepare(
      "SELECT o.text, p.empire FROM orders o JOIN players p ON p.id = o.player_id "
      "WHERE o.game_id = ?1 AND o.turn = ?2 AND p.status IN ('pending', 'active') ORDER BY p.id");
  q.bind(1, g.id).bind(2, turn);
  while (q.row()) {
    OrdersText parsed = orders_text_parse(q.text(0));
    if (!parsed.errors.empty()) {
      problem = "stored orders of " + q.text(1) + " no longer parse";
      continue;
    }
    for (order& o : parsed.orders) out.push_back(std::move(o));
  }
  return q.status();
}

// Writes orders.data afresh through the C interface, under the directory's
// lock that every writer of the file takes: the turn sees the old file or
// the new one, whole.  Empty on success, else what failed.
std::string write_orders_data(const std::string& dir, const std::vector<order>& orders) {
  corvanth_dir_lock* lock = nullptr;
  if (int rc = corvanth_dir_lock_take(dir.c_str(), &lock); rc != 0)
    return dir + ": corvanth_dir_lock_take: " + corvanth_result_text(rc);
  corvanth_orders* h = nullptr;
  int rc = corvanth_orders_replace_begin(dir.c_str(), &h);
  std::string failed = rc != 0 ? "corvanth_orders_replace_begin" : "";
  for (size_t i = 0; failed.empty() && i < orders.size(); ++i) {
    const order& o = orders[i];
    if ((rc = corvanth_orders_begin(h, o.kind)) != 0) {
      failed = "corvanth_orders_begin";
      break;
    }
    corvanth_orders_set_empire_name(h, o.empire_name);
    switch (o.kind) {
      case 'J': corvanth_orders_set_player_id(h, o.player_id); break;
      case 'S':
        corvanth_orders_set_origin(h, o.origin);
        corvanth_orders_set_destination(h, o.destination);
        corvanth_orders_set_ships(h, o.ships);
        break;
      case 'M': corvanth_orders_set_centre(h, o.centre); break;
      case 'W':
        corvanth_orders_set_recipient(h, o.recipient);
        if (o.text && (rc = corvanth_orders_set_text(h, o.text->c_str())) != 0) failed = "corvanth_orders_set_text";
        break;
      default: break;
    }
    if (failed.empty() && (rc = corvanth_orders_append(h)) != 0) failed = "corvanth_orders_append";
  }
  if (failed.empty() && (rc = corvanth_orders_replace_commit(h)) != 0) failed = "corvanth_orders_replace_commit";
  else if (!failed.empty() && h)
    (void)corvanth_orders_replace_abort(h);
  (void)corvanth_dir_lock_release(lock);
  if (!failed.empty()) return dir + "orders.data: " + failed + ": " + corvanth_result_text(rc);
  return {};
}

bool file_exists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

// Whether the host has finished turn `turn` and its report is still there.
bool host_finished(const Game& g, int64_t turn) {
  std::string dir = game_dir(g.name);
  std::optional<long> latest = split_latest_turn(dir);
  return latest && *latest == turn && file_exists(dir + "report.data");
}

HostRun run_host(const std::string& program, const std::vector<std::string>& args) {
  std::lock_guard<std::mutex> host(host_lock());
  return host_run(host_program(program), args, server_paths().data);
}

HostRun recover(const Game& g) {
  return run_host("corvanth-admin", {"-path", HOST_CONFIG, "-game", g.name, "recover"});
}

enum class Ran { done, later, failed };

// The `running` step: plays the turn with the host, telling its statuses apart.
Ran run_turn(const Game& g, int64_t turn, std::string& why) {
  if (host_finished(g, turn)) return Ran::done;  // finished before a crash of the server
  for (int attempt = 0; attempt < 2; ++attempt) {
    HostRun run = run_host("corvanth", {"-path", HOST_CONFIG, "turn", "-game", g.name});
    if (run.status == 0) {
      if (host_finished(g, turn)) return Ran::done;
      why = "the host played a turn, but its record is not turn " + std::to_string(turn) + ":\n" + run.output;
      return Ran::failed;
    }
    if (run.status < 0) {
      why = run.error + "\n" + run.output;
      return Ran::failed;
    }
    if (run.status == 5 || run.status == 11 || run.status == 13) {
      // 5: a run holds the lock, or a report is still there; a lock left by
      // a killed run is told from a live one and removed by recover.
      // 11: the latest turn did not finish; recover plays it again from
      // its record, with the same orders and seed.
      // 13: the lock was left by a run that ended; recover removes it.
      HostRun rec = recover(g);
      if (host_finished(g, turn)) return Ran::done;
      if (attempt == 0) continue;
      if (run.status == 5) {
        why = run.output;
        return Ran::later;
      }
      why = "corvanth turn ended with status " + std::to_string(run.status) + " and corvanth-admin recover with status " +
            std::to_string(rec.status) + ":\n" + run.output + rec.output;
      return Ran::failed;
    }
    // Statuses 2, 3, 4, 7, 8, 9, 10, 12 (a damaged table) and any other:
    // the game needs the sysop.
    // The host's messages name its tools as for a game of its own; the
    // server's games are listed relative to the data directory, so say
    // where to run them.
    why = "corvanth turn ended with status " + std::to_string(run.status) + ":\n" + run.output +
          "(run the host's tools on this game in the data directory: cd " + server_paths().data +
          " && corvanth-admin -path host/ check -game " + g.name + "; then resume the game)\n";
    return Ran::failed;
  }
  return Ran::failed;
}

bool victory_in(const std::vector<report>& records) {
  for (const report& r : records)
    if (r.kind == 'V') return true;
  return false;
}

}  // namespace

std::unique_lock<std::mutex> game_lock(int64_t game_id) { return std::unique_lock<std::mutex>(game_mutex(game_id)); }

TurnOutcome turn_play(int64_t game_id, int64_t played_before) {
  std::lock_guard<std::mutex> lock(game_mutex(game_id));
  std::string err;
  Db* dbp = db_thread(err);
  if (!dbp) return {500, err, 0};
  Db& db = *dbp;
  std::optional<Game> g;
  if (DbStatus s = game_load_id(db, game_id, g); !s) return {500, s.error, 0};
  if (!g) return {404, "no such game", 0};
  if (g->step == "idle") {
    if (played_before >= 0 && g->turn != played_before) return {200, {}, g->turn};
    if (g->state == "stopped" || g->state == "finished")
      return {409, "the game is " + g->state + (g->problem.empty() ? "" : ": " + g->problem), g->turn};
    DbTransaction tx(db);
    if (DbStatus s = tx.begin(); !s) return {500, s.error, 0};
    if (DbStatus s = set_step(db, g->id, "orders", g->turn + 1); !s) return {500, s.error, 0};
    if (DbStatus s = tx.commit(); !s) return {500, s.error, 0};
    g->step = "orders";
    g->step_turn = g->turn + 1;
  } else if (g->state == "stopped") {
    return {409, "the game is stopped: " + g->problem, g->turn};
  }
  const int64_t turn = g->step_turn;
  // A turn under way is always the one after the turns played.
  assert(turn == g->turn + 1);
  const std::string dir = game_dir(g->name);

  if (g->step == "orders") {
    std::vector<order> orders;
    std::string problem;
    if (DbStatus s = turn_orders(db, *g, turn, orders, problem); !s) return {500, s.error, turn};
    if (!problem.empty()) return stop_game(db, *g, turn, problem);
    if (std::string error = write_orders_data(dir, orders); !error.empty()) return stop_game(db, *g, turn, error);
    if (DbStatus s = set_step(db, g->id, "running", turn); !s) return {500, s.error, turn};
    g->step = "running";
  }

  if (g->step == "running") {
    std::string why;
    Ran ran = run_turn(*g, turn, why);
    if (ran == Ran::later) {
      (void)db.prepare("UPDATE games SET retry_at = ?1 WHERE id = ?2")
          .bind(1, now_seconds() + RETRY_SECONDS)
          .bind(2, g->id)
          .run();
      game_event(db, g->id, "turn " + std::to_string(turn) + " of " + g->name + " waits: " + why);
      return {503, "the host is busy; the turn is tried again shortly", turn};
    }
    if (ran == Ran::failed) return stop_game(db, *g, turn, why);
    if (DbStatus s = set_step(db, g->id, "splitting", turn); !s) return {500, s.error, turn};
    g->step = "splitting";
  }

  if (g->step == "splitting") {
    ReportFile file = report_file_read(dir + "report.data");
    if (file.rc != 0) return stop_game(db, *g, turn, file.error);
    // The players of the turn do not change while it is played (joins then
    // are for the next turn, resignations wait), so the parts are made
    // before the transaction: writers wait only for their storing.
    std::vector<Player> players, in_turn;
    if (DbStatus s = game_players(db, g->id, players); !s) return {500, s.error, turn};
    for (const Player& p : players)
      if (p.joined_turn <= turn) in_turn.push_back(p);
    std::vector<StoredReport> parts = reports_split(file.records, in_turn);
    DbTransaction tx(db);
    if (DbStatus s = tx.begin(); !s) return {500, s.error, turn};
    if (DbStatus s = reports_store(db, g->id, turn, parts); !s) return {500, s.error, turn};
    for (size_t i = 0; i < parts.size(); ++i) {
      const Player& p = in_turn[i];
      std::string next;
      if (p.status == "pending" && parts[i].join_result == 'J') next = "active";
      if (p.status == "pending" && parts[i].join_result == 'j') next = "refused";
      if (p.status == "resigning") next = "resigned";
      if (next.empty()) continue;
      Stmt u = db.prepare("UPDATE players SET status = ?1, left_turn = ?2 WHERE id = ?3");
      u.bind(1, next).bind(2, next == "active" ? std::optional<int64_t>() : std::optional<int64_t>(turn)).bind(3, p.id);
      if (DbStatus s = u.run(); !s) return {500, s.error, turn};
    }
    if (victory_in(file.records))
      if (DbStatus s = db.prepare("UPDATE games SET state = 'finished' WHERE id = ?1").bind(1, g->id).run(); !s)
        return {500, s.error, turn};
    if (const ReportsStoredHook& hook = reports_stored_hook())
      if (DbStatus s = hook(db, *g, turn, parts); !s) return {500, s.error, turn};
    if (DbStatus s = set_step(db, g->id, "cleanup", turn); !s) return {500, s.error, turn};
    if (DbStatus s = tx.commit(); !s) return {500, s.error, turn};
    g->step = "cleanup";
  }

  if (g->step == "cleanup") {
    std::string report_name = dir + "report.data";
    if (::unlink(report_name.c_str()) != 0 && errno != ENOENT)
      return stop_game(db, *g, turn, report_name + ": unlink: " + std::strerror(errno));
    if (std::string error = write_orders_data(dir, {}); !error.empty()) return stop_game(db, *g, turn, error);
    std::optional<Game> now_g;
    if (DbStatus s = game_load_id(db, g->id, now_g); !s || !now_g) return {500, s.error, turn};
    std::optional<int64_t> deadline = schedule_next(now_g->schedule, now_seconds());
    Stmt u = db.prepare(
        "UPDATE games SET turn = ?1, step = 'idle', step_turn = 0, retry_at = 0, deadline = ?2, "
        "state = CASE WHEN state = 'open' THEN 'running' ELSE state END WHERE id = ?3");
    u.bind(1, turn).bind(2, deadline).bind(3, g->id);
    if (DbStatus s = u.run(); !s) return {500, s.error, turn};
    game_event(db, g->id, "turn " + std::to_string(turn) + " of " + g->name + " played");
  }
  return {200, {}, turn};
}

namespace {
std::mutex sched_mutex;
std::condition_variable sched_cv;
bool sched_stop = false;
bool sched_woken = false;
std::thread sched_thread;

// Whether every player of the game has saved orders for the coming turn.
bool all_orders_in(Db& db, const Game& g) {
  Stmt q = db.prepare(
      "SELECT count(*), count(o.player_id) FROM players p LEFT JOIN orders o ON o.player_id = p.id AND "
      "o.turn = ?2 WHERE p.game_id = ?1 AND p.status IN ('pending', 'active')");
  q.bind(1, g.id).bind(2, g.turn + 1);
  if (!q.row()) return false;
  return q.integer(0) > 0 && q.integer(0) == q.integer(1);
}

void scheduler_pass() {
  std::string err;
  Db* db = db_thread(err);
  if (!db) {
    std::fprintf(stderr, "corvanth-server: scheduler: %s\n", err.c_str());
    return;
  }
  std::vector<Game> games;
  if (DbStatus s = games_all(*db, games); !s) {
    std::fprintf(stderr, "corvanth-server: scheduler: %s\n", s.error.c_str());
    return;
  }
  int64_t now = now_seconds();
  for (const Game& g : games) {
    bool due = false;
    if (g.step != "idle")
      due = g.state != "stopped" && g.retry_at <= now;
    else if (g.state == "open" || g.state == "running")
      due = (g.deadline && *g.deadline <= now) || (g.early_turn && all_orders_in(*db, g));
    if (!due) continue;
    // With the count of turns seen: a turn that another caller (the sysop)
    // is playing now is finished by it, and this pass then plays none.
    TurnOutcome out = turn_play(g.id, g.turn);
    if (out.http != 200 && out.http != 503)
      std::fprintf(stderr, "corvanth-server: game %s: %s\n", g.name.c_str(), out.error.c_str());
  }
}
}  // namespace

void scheduler_start() {
  sched_thread = std::thread([] {
    std::unique_lock<std::mutex> lock(sched_mutex);
    while (!sched_stop) {
      lock.unlock();
      scheduler_pass();
      lock.lock();
      sched_cv.wait_for(lock, std::chrono::seconds(1), [] { return sched_stop || sched_woken; });
      sched_woken = false;
    }
  });
}

void scheduler_stop() {
  {
    std::lock_guard<std::mutex> lock(sched_mutex);
    sched_stop = true;
  }
  sched_cv.notify_all();
  if (sched_thread.joinable()) sched_thread.join();
}

void scheduler_wake() {
  {
    std::lock_guard<std::mutex> lock(sched_mutex);
    sched_woken = true;
  }
  sched_cv.notify_all();
}
