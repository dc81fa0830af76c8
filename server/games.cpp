/*
 * Keeps games and players as database rows and writes the files the host reads beside them.
 * Creating a game runs from checking the JSON, through the detail file and the game list, to a run
 * of the host's program, and only a run that ends with status 0 leads to a row. Games and players
 * each have one column list and one row reader that every query here shares, so the two must
 * change together. The paths are process-wide and must be set before any directory name is built.
 */
#include "games.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "host_run.h"
#include "server_util.h"

namespace {
std::mutex paths_mutex;
ServerPaths paths;
}  // namespace

const ServerPaths& server_paths() {
  std::lock_guard<std::mutex> lock(paths_mutex);
  return paths;
}

void server_set_paths(const ServerPaths& p) {
  std::lock_guard<std::mutex> lock(paths_mutex);
  paths = p;
}

std::string game_dir_relative(const std::string& name) { return "games/" + name + "/"; }
std::string game_dir(const std::string& name) { return server_paths().data + "/" + game_dir_relative(name); }

// FROM is part of the text, so a caller adds only its WHERE or ORDER BY. game_from_row reads these
// columns by position, from id at 0 to problem at 13.
static const char* const GAME_COLUMNS =
    "id, name, state, turn, deadline, schedule, detail, signup, max_players, early_turn, step, step_turn, "
    "retry_at, problem FROM games";

static Game game_from_row(const Stmt& q) {
  Game g;
  g.id = q.integer(0);
  g.name = q.text(1);
  g.state = q.text(2);
  g.turn = q.integer(3);
  // NULL stays an empty optional, which keeps "no deadline" apart from the time 0.
  if (!q.is_null(4)) g.deadline = q.integer(4);
  // The last argument stops the parser from throwing: text that is not JSON gives a discarded
  // value. That is no object, so schedule_next finds no deadline in it.
  g.schedule = nlohmann::json::parse(q.text(5), nullptr, false);
  g.detail = nlohmann::json::parse(q.text(6), nullptr, false);
  g.signup = q.text(7);
  g.max_players = q.integer(8);
  g.early_turn = q.integer(9) != 0;
  g.step = q.text(10);
  g.step_turn = q.integer(11);
  g.retry_at = q.integer(12);
  g.problem = q.text(13);
  return g;
}

// A game that does not exist is an ok status with `out` empty, so callers must look at both.
DbStatus game_load(Db& db, const std::string& name, std::optional<Game>& out) {
  out.reset();
  Stmt q = db.prepare(std::string("SELECT ") + GAME_COLUMNS + " WHERE name = ?1");
  q.bind(1, name);
  if (q.row()) out = game_from_row(q);
  return q.status();
}

DbStatus game_load_id(Db& db, int64_t id, std::optional<Game>& out) {
  out.reset();
  Stmt q = db.prepare(std::string("SELECT ") + GAME_COLUMNS + " WHERE id = ?1");
  q.bind(1, id);
  if (q.row()) out = game_from_row(q);
  return q.status();
}

DbStatus games_all(Db& db, std::vector<Game>& out) {
  out.clear();
  Stmt q = db.prepare(std::string("SELECT ") + GAME_COLUMNS + " ORDER BY id");
  while (q.row()) out.push_back(game_from_row(q));
  // The loop ends alike after the last row and on an error, and only the status tells which. On an
  // error `out` may hold some of the games.
  return q.status();
}

// every_hours wins when both keys are given; daily_at is then not looked at.
std::string schedule_check(const nlohmann::json& s) {
  if (!s.is_object()) return "schedule must be an object";
  if (s.contains("every_hours")) {
    // The type is tested first because get() throws on a string or an object. The upper bound is
    // 8784 hours, so schedule_next's step in seconds is at most 31,622,400.
    if (!s["every_hours"].is_number_integer() || s["every_hours"].get<int64_t>() < 1 ||
        s["every_hours"].get<int64_t>() > 24 * 366)
      return "every_hours must be a whole number of hours from 1";
    if (s.contains("start") && (!s["start"].is_string() || !parse_iso_utc(s["start"].get<std::string>())))
      return "start must be a time as YYYY-MM-DDTHH:MM:SSZ (UTC)";
    return {};
  }
  if (s.contains("daily_at")) {
    if (!s["daily_at"].is_string()) return "daily_at must be \"HH:MM\"";
    std::string t = s["daily_at"].get<std::string>();
    int h = 0, m = 0;
    char extra = 0;
    // Exactly two fields must be read: "7:305" has five characters too, but its 5 lands in
    // `extra`, which makes three and is refused.
    if (t.size() != 5 || std::sscanf(t.c_str(), "%2d:%2d%c", &h, &m, &extra) != 2 || h > 23 || m > 59 || h < 0 ||
        m < 0)
      return "daily_at must be \"HH:MM\" (UTC)";
    return {};
  }
  if (s.empty()) return {};  // no deadlines: turns only when the sysop runs them or all orders are in
  return "schedule needs every_hours (and start) or daily_at";
}

// Times are seconds since 1970 in UTC. For a schedule that passed schedule_check the result is
// later than `after`, never equal to it, so a deadline just reached is not handed out again.
std::optional<int64_t> schedule_next(const nlohmann::json& s, int64_t after) {
  if (!s.is_object()) return std::nullopt;
  if (s.contains("every_hours") && s["every_hours"].is_number_integer()) {
    int64_t step = s["every_hours"].get<int64_t>() * 3600;
    // Stored JSON is not checked again on loading, and a step of 0 would divide by zero below.
    if (step <= 0) return std::nullopt;
    int64_t start = after;
    if (s.contains("start") && s["start"].is_string())
      if (auto t = parse_iso_utc(s["start"].get<std::string>())) start = *t;
    if (start > after) return start;
    // With start 1000, a step of 3600 and `after` 8200, k is 7200 / 3600 + 1 = 3 and the deadline
    // 11800, although 8200 was itself one. Without a start, the result is one step after `after`.
    int64_t k = (after - start) / step + 1;
    return start + k * step;
  }
  if (s.contains("daily_at") && s["daily_at"].is_string()) {
    int h = 0, m = 0;
    if (std::sscanf(s["daily_at"].get<std::string>().c_str(), "%d:%d", &h, &m) != 2) return std::nullopt;
    // The remainder is the time of day, so this is midnight UTC. With `after` 100000 the day
    // starts at 86400; "02:00" is then 93600, already past, and the result is 180000.
    int64_t day = after - after % 86400;
    int64_t t = day + h * 3600 + m * 60;
    if (t <= after) t += 86400;
    return t;
  }
  return std::nullopt;
}

// These two tables decide which fields game_create takes from a request and which detail_text
// writes. A key added here passes through both with only the type checks, and for numbers the
// 32-bit range.
static const char* const NUMBER_KEYS[] = {"planets", "xmin", "xmax", "ymin", "ymax", "maxdist", "speed"};
static const char* const SWITCH_KEYS[] = {"nomovement", "noproduction", "novictory", "noorders"};

// `d` must be a JSON object, since value() throws on anything else. Numbers become "planets 50"; a
// switch is a bare word, written only when true. The lines follow the tables' order, not the
// JSON's.
std::string detail_text(const nlohmann::json& d) {
  std::string out = "; written by corvanth-server\nname " + d.value("name", std::string()) + "\n";
  for (const char* k : NUMBER_KEYS)
    if (d.contains(k)) out += std::string(k) + " " + std::to_string(d[k].get<int64_t>()) + "\n";
  for (const char* k : SWITCH_KEYS)
    if (d.value(k, false)) out += std::string(k) + "\n";
  return out;
}

// The name becomes a directory that game_create clears and a line of the game list, so slashes,
// dots, spaces and line breaks must not get through.
static bool good_game_name(const std::string& n) {
  if (n.empty() || n.size() > 15) return false;
  for (char c : n)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

// The host's programs work on one configuration directory at a time; the
// server never runs two of them at once, so it never meets its own lock.
std::mutex& host_lock() {
  // A static inside the function is made at the first call, even when several threads make that
  // call together, so all callers get the same mutex.
  static std::mutex m;
  return m;
}

// All checks of the request come before the host lock, so a bad one neither waits for a host run
// nor touches the disk. The caller must not hold host_lock() already, because a std::mutex cannot
// be taken twice by one thread.
CreateResult game_create(Db& db, const nlohmann::json& req) {
  CreateResult r;
  // Returns a copy of `r` as it stands, so a failure after the host's run still carries what the
  // host printed.
  auto fail = [&](int http, std::string e) {
    r.http = http;
    r.error = std::move(e);
    return r;
  };
  if (!req.is_object()) return fail(400, "the body must be a JSON object");
  if (!req.contains("name") || !req["name"].is_string()) return fail(422, "name is missing");
  std::string name = req["name"].get<std::string>();
  if (!good_game_name(name)) return fail(422, "a game's name is 1 to 15 letters, digits, '-' or '_'");
  // Only the name and the keys of the two tables get in; other fields of the request never reach
  // the detail file.
  nlohmann::json detail = {{"name", name}};
  for (const char* k : NUMBER_KEYS) {
    if (!req.contains(k)) continue;
    if (!req[k].is_number_integer()) return fail(422, std::string(k) + " must be a whole number");
    int64_t v = req[k].get<int64_t>();
    if (v < INT32_MIN || v > INT32_MAX) return fail(422, std::string(k) + " is out of range");
    detail[k] = v;
  }
  for (const char* k : SWITCH_KEYS) {
    if (!req.contains(k)) continue;
    if (!req[k].is_boolean()) return fail(422, std::string(k) + " must be true or false");
    detail[k] = req[k].get<bool>();
  }
  // The defaults serve these checks only and are not stored. They let a lone xmin of 25 be
  // refused, since it is not below the default xmax of 20.
  auto num = [&](const char* k, int64_t dflt) { return detail.contains(k) ? detail[k].get<int64_t>() : dflt; };
  if (num("planets", 121) == 0) return fail(422, "planets must not be 0");
  if (num("xmin", -20) >= num("xmax", 20)) return fail(422, "xmin must be below xmax");
  if (num("ymin", -20) >= num("ymax", 20)) return fail(422, "ymin must be below ymax");
  if (num("maxdist", 40) == 0) return fail(422, "maxdist must not be 0");
  if (num("speed", 4) == 0) return fail(422, "speed must not be 0");
  // A request without a schedule gets an empty object, which schedule_check accepts as a game
  // without deadlines.
  nlohmann::json schedule = req.value("schedule", nlohmann::json::object());
  if (std::string e = schedule_check(schedule); !e.empty()) return fail(422, e);
  std::string signup = req.value("signup", std::string("open"));
  if (signup != "open" && signup != "closed") return fail(422, "signup must be \"open\" or \"closed\"");
  if (req.contains("max_players") && !req["max_players"].is_number_integer())
    return fail(422, "max_players must be a whole number");
  int64_t max_players = req.value("max_players", int64_t{0});
  if (max_players < 0) return fail(422, "max_players must not be negative");
  if (req.contains("early_turn") && !req["early_turn"].is_boolean()) return fail(422, "early_turn must be true or false");
  bool early = req.value("early_turn", false);

  // Held until the function returns. A second create of the same name waits here until the first
  // has its row, and then gets the 409 below.
  std::lock_guard<std::mutex> host(host_lock());
  {
    std::optional<Game> existing;
    if (DbStatus s = game_load(db, name, existing); !s) return fail(500, s.error);
    if (existing) return fail(409, "a game of that name exists already");
  }
  std::error_code ec;
  std::string dir = game_dir(name);
  // No row has this name now, so whatever lies in the directory belongs to no game in the
  // database.
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(500, dir + ": create_directories: " + ec.message());
  if (std::string e = write_file_durably(dir + "detail.data", detail_text(detail)); !e.empty()) return fail(500, e);

  // The game goes into the host's list first and into the database only
  // once the host has made it: a server killed in between leaves a
  // directory that the next create of that name clears, and a list that
  // the next write makes from the database again.
  if (std::string e = gamelist_write(db, name); !e.empty()) return fail(500, e);
  // The working directory must be DATA, because HOST_CONFIG and the entries of the game list are
  // relative to it.
  HostRun run = host_run(host_program("corvanth"), {"-path", HOST_CONFIG, "create", "-game", name},
                         server_paths().data);
  r.output = run.output;
  // Undoes the steps above: the list is written again without this name, and the directory goes.
  // Errors in doing so are dropped, so that the caller hears why the host failed.
  if (run.status != 0) {
    (void)gamelist_write(db);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    // A negative status means there was no exit status, and run.error says why. Past this line the
    // program ran and ended by itself.
    if (run.status < 0) return fail(500, run.error);
    r.http = run.status == 10 ? 422 : 500;
    r.error = "corvanth create ended with status " + std::to_string(run.status);
    return r;
  }
  int64_t now = now_seconds();
  // Counted from after the host's run, not from the request's arrival. No deadline is bound as
  // NULL.
  std::optional<int64_t> deadline = schedule_next(schedule, now);
  {
    // step, step_turn, retry_at and problem are not named, so a new row takes the table's defaults
    // for them.
    Stmt ins = db.prepare(
        "INSERT INTO games (name, state, turn, deadline, schedule, detail, signup, max_players, early_turn, created) "
        "VALUES (?1, 'open', 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    ins.bind(1, name).bind(2, deadline).bind(3, json_dump(schedule)).bind(4, json_dump(detail)).bind(5, signup);
    ins.bind(6, max_players).bind(7, int64_t{early}).bind(8, now);
    if (DbStatus s = ins.run(); !s) return fail(500, s.error);
  }
  // Must be read before game_event, whose own insert on this connection would change the last id.
  int64_t id = db.last_id();
  game_event(db, id, "game " + name + " created");
  return r;
}

// Returns an empty string on success. `also` is for a game that has no row yet; one that has a row
// would be listed twice.
std::string gamelist_write(Db& db, const std::string& also) {
  std::vector<Game> games;
  if (DbStatus s = games_all(db, games); !s) return s.error;
  std::string text = "; games of this server, written by corvanth-server\n";
  for (const Game& g : games) text += game_dir_relative(g.name) + "\n";
  if (!also.empty()) text += game_dir_relative(also) + "\n";
  return write_file_durably(server_paths().data + "/" + HOST_CONFIG + "gamelist.data", text);
}

std::string host_setup_dirs() {
  const std::string& data = server_paths().data;
  std::error_code ec;
  // Folders that exist already are no error, so this can run at every start.
  for (const char* sub : {"", "/host", "/games", "/outbox"}) {
    std::filesystem::create_directories(data + sub, ec);
    if (ec) return data + sub + ": create_directories: " + ec.message();
  }
  std::string config = data + "/host/corvanth.data";
  // Written only when missing, so settings made since the first start are kept.
  if (!std::filesystem::exists(config, ec)) {
    if (std::string e = write_file_durably(config, "; Corvanth configuration, written by corvanth-server\n");
        !e.empty())
      return e;
  }
  // The same file that gamelist_write replaces, so this path must stay in step with HOST_CONFIG.
  std::string list = data + "/host/gamelist.data";
  if (!std::filesystem::exists(list, ec)) {
    if (std::string e = write_file_durably(list, "; games of this server, written by corvanth-server\n");
        !e.empty())
      return e;
  }
  return {};
}

// A failed insert is printed and not returned: what the event tells of has already happened, and
// the caller goes on.
void game_event(Db& db, int64_t game_id, const std::string& text) {
  Stmt ins = db.prepare("INSERT INTO events (game_id, at, text) VALUES (?1, ?2, ?3)");
  // An event of the server itself is stored with NULL and so points at no game.
  if (game_id)
    ins.bind(1, game_id);
  else
    ins.bind_null(1);
  ins.bind(2, now_seconds()).bind(3, text);
  if (DbStatus s = ins.run(); !s) std::fprintf(stderr, "corvanth-server: cannot note an event: %s\n", s.error.c_str());
  std::fprintf(stderr, "corvanth-server: %s\n", text.c_str());
}

// The text ends in a space so that a WHERE can follow. player_from_row reads the columns by
// position.
static const char* const PLAYER_COLUMNS =
    "SELECT p.id, p.user_id, u.name, p.empire, p.status, p.joined_turn FROM players p JOIN users u ON u.id = p.user_id ";

static Player player_from_row(const Stmt& q) {
  Player p;
  p.id = q.integer(0);
  p.user_id = q.integer(1);
  p.user_name = q.text(2);
  p.empire = q.text(3);
  p.status = q.text(4);
  p.joined_turn = q.integer(5);
  return p;
}

// `all` drops the condition on the status, which adds the players no longer in the game or never
// let in.
DbStatus game_players(Db& db, int64_t game_id, std::vector<Player>& out, bool all) {
  out.clear();
  Stmt q = db.prepare(std::string(PLAYER_COLUMNS) + "WHERE p.game_id = ?1" +
                      (all ? "" : " AND p.status IN ('pending', 'active', 'resigning')") + " ORDER BY p.id");
  q.bind(1, game_id);
  while (q.row()) out.push_back(player_from_row(q));
  return q.status();
}

DbStatus game_player_of(Db& db, int64_t game_id, int64_t user_id, std::optional<Player>& out) {
  out.reset();
  // The statuses must match those in game_players, or the two would disagree on who is in play.
  Stmt q = db.prepare(std::string(PLAYER_COLUMNS) +
                      "WHERE p.game_id = ?1 AND p.user_id = ?2 AND p.status IN ('pending', 'active', 'resigning')");
  q.bind(1, game_id).bind(2, user_id);
  if (q.row()) out = player_from_row(q);
  return q.status();
}

// Names are compared here with same_name and not in SQL. If several matched, the last by id would
// be taken; with no match the status is ok and `out` empty.
DbStatus game_player_by_empire(Db& db, int64_t game_id, const std::string& empire, std::optional<Player>& out) {
  out.reset();
  std::vector<Player> players;
  if (DbStatus s = game_players(db, game_id, players); !s) return s;
  for (const Player& p : players)
    if (same_name(p.empire, empire)) out = p;
  return {};
}
