#include "orders_store.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "games.h"
#include "server_util.h"

static const char* kind_name(char kind) {
  switch (kind) {
    case 'J': return "join";
    case 'S': return "send";
    case 'P': return "planets";
    case 'F': return "fleets";
    case 'M': return "map";
    case 'W': return "write";
    case 'R': return "resign";
    default: return "unknown";
  }
}

nlohmann::json order_json(const order& o) {
  nlohmann::json j;
  j["kind"] = kind_name(o.kind);
  j["line"] = orders_text_format(o);  // always valid UTF-8
  json_put_name(j, "empire", o.empire_name);
  switch (o.kind) {
    case 'J': j["player_id"] = o.player_id; break;
    case 'S':
      json_put_name(j, "origin", o.origin);
      json_put_name(j, "destination", o.destination);
      j["ships"] = o.ships;
      break;
    case 'M': json_put_name(j, "centre", o.centre); break;
    case 'W':
      json_put_name(j, "recipient", o.recipient);
      json_put_name(j, "text", o.text.value_or(std::string()));
      break;
    default: break;
  }
  return j;
}

nlohmann::json line_errors_json(const std::vector<OrdersTextError>& errors) {
  nlohmann::json a = nlohmann::json::array();
  for (const auto& e : errors) a.push_back({{"line", e.line}, {"message", json_safe(e.problem)}});
  return a;
}

// The line of each order: the parser keeps the orders in input order and
// skips blank and comment lines, so the lines are found again by parsing
// each line alone.
static std::vector<int> order_lines(std::string_view text) {
  std::vector<int> lines;
  int n = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++n;
    OrdersText one = orders_text_parse(line);
    for (size_t i = 0; i < one.orders.size(); ++i) lines.push_back(n);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return lines;
}

static std::vector<OrdersTextError> own_empire_errors(std::string_view text, const OrdersText& parsed,
                                                      const std::string& empire) {
  std::vector<OrdersTextError> errors;
  std::vector<int> lines = order_lines(text);
  for (size_t i = 0; i < parsed.orders.size(); ++i) {
    const order& o = parsed.orders[i];
    int line = i < lines.size() ? lines[i] : 0;
    if (o.kind == 'J') {
      errors.push_back({line, "joins are made on the game's page, not by an order"});
      continue;
    }
    if (std::string_view(o.empire_name) != empire)
      errors.push_back({line, "this order speaks for the empire \"" + std::string(o.empire_name) +
                                  "\", but yours is \"" + empire + "\""});
  }
  return errors;
}

namespace {

// Saves are committed in groups: every save waiting when a transaction
// begins goes into it, so many players' saves share one sync of the
// database instead of each waiting for the syncs of all before it.  The
// first waiting caller commits the group on its own connection; each caller
// is answered only after the commit that holds its orders.
struct PendingSave {
  int64_t game_id;
  int64_t player_id;
  std::string_view text;
  OrdersSave* result;
  bool done = false;
};

std::mutex group_mutex;
std::condition_variable group_done;
std::deque<PendingSave*> group_queue;
bool group_leader = false;

// One group in one transaction: each save checked against the game and the
// player as they are inside it (a turn begun meanwhile makes the orders the
// next turn's), then stored.
void commit_group(Db& db, const std::vector<PendingSave*>& group) {
  auto fail_all = [&](const std::string& error) {
    for (PendingSave* p : group) {
      if (p->result->http != 200) continue;
      p->result->http = 500;
      p->result->error = error;
    }
  };
  DbTransaction tx(db);
  if (DbStatus s = tx.begin(); !s) return fail_all(s.error);
  int64_t now = now_seconds();
  for (PendingSave* p : group) {
    OrdersSave& r = *p->result;
    std::optional<Game> game;
    if (DbStatus s = game_load_id(db, p->game_id, game); !s) return fail_all(s.error);
    if (!game) {
      r.http = 404;
      r.error = "no such game";
      continue;
    }
    r.turn = coming_turn(*game);
    r.deadline = game->step != "idle" ? schedule_next(game->schedule, now) : game->deadline;
    std::string status;
    {
      Stmt q = db.prepare("SELECT status FROM players WHERE id = ?1 AND game_id = ?2");
      q.bind(1, p->player_id).bind(2, p->game_id);
      if (q.row()) status = q.text(0);
      if (DbStatus s = q.status(); !s) return fail_all(s.error);
    }
    if (status != "pending" && status != "active") {
      r.http = 409;
      r.error = status == "resigning" ? "you have resigned from this game" : "you have no empire in this game";
      continue;
    }
    if (game->state == "stopped" || game->state == "finished") {
      r.http = 409;
      r.error = "the game takes no orders: it is " + game->state;
      continue;
    }
    Stmt put = db.prepare(
        "INSERT INTO orders (game_id, player_id, turn, text, saved_at) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(game_id, player_id, turn) DO UPDATE SET text = excluded.text, saved_at = excluded.saved_at");
    put.bind(1, p->game_id).bind(2, p->player_id).bind(3, r.turn).bind(4, p->text).bind(5, now);
    if (DbStatus s = put.run(); !s) return fail_all(s.error);
  }
  if (DbStatus s = tx.commit(); !s) return fail_all(s.error);
}

}  // namespace

OrdersSave orders_save(Db& db, int64_t game_id, int64_t player_id, std::string_view text) {
  OrdersSave r;
  // The empire of a player never changes: the text is checked against it
  // before the save waits for its group.
  std::string empire;
  {
    Stmt q = db.prepare("SELECT empire FROM players WHERE id = ?1 AND game_id = ?2");
    q.bind(1, player_id).bind(2, game_id);
    if (q.row()) empire = q.text(0);
    if (DbStatus s = q.status(); !s) {
      r.http = 500;
      r.error = s.error;
      return r;
    }
  }
  if (empire.empty()) {
    r.http = 404;
    r.error = "you have no empire in this game";
    return r;
  }
  OrdersText parsed = orders_text_parse(text);
  r.errors = parsed.errors;
  std::vector<OrdersTextError> own = own_empire_errors(text, parsed, empire);
  r.errors.insert(r.errors.end(), own.begin(), own.end());
  std::stable_sort(r.errors.begin(), r.errors.end(),
                   [](const OrdersTextError& a, const OrdersTextError& b) { return a.line < b.line; });
  if (!r.errors.empty()) {
    r.http = 422;
    return r;
  }

  PendingSave mine{game_id, player_id, text, &r};
  std::unique_lock<std::mutex> lock(group_mutex);
  group_queue.push_back(&mine);
  for (;;) {
    if (mine.done) break;
    if (!group_leader) {
      group_leader = true;
      std::vector<PendingSave*> group(group_queue.begin(), group_queue.end());
      group_queue.clear();
      lock.unlock();
      commit_group(db, group);
      lock.lock();
      for (PendingSave* p : group) p->done = true;
      group_leader = false;
      group_done.notify_all();
      continue;
    }
    group_done.wait(lock);
  }
  lock.unlock();
  if (r.http == 200) r.orders = std::move(parsed.orders);
  return r;
}

DbStatus orders_saved(Db& db, int64_t game_id, int64_t player_id, int64_t turn, std::optional<SavedOrders>& out) {
  out.reset();
  Stmt q = db.prepare("SELECT text, saved_at FROM orders WHERE game_id = ?1 AND player_id = ?2 AND turn = ?3");
  q.bind(1, game_id).bind(2, player_id).bind(3, turn);
  if (q.row()) out = SavedOrders{q.text(0), q.integer(1)};
  return q.status();
}
