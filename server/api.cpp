/*
 * Answers the HTTP requests of the game server: a JSON interface under /api/ and static files for
 * the rest. A request gets the thread's database connection, then its session from the cookie,
 * with the CSRF token checked on state-changing calls, and for game routes also the game named in
 * the path. Helpers that return false or null have already written the answer, so a handler simply
 * returns. Handlers then work through the account, game, order and report functions, or run the
 * host's admin program. Routes are tried in the order of their registration, so the catch-all
 * patterns stand last.
 */
#include "api.h"

#include <httplib.h>
#include <limits.h>
#include <stdlib.h>

#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <regex>

#include "accounts.h"
#include "games.h"
#include "host_run.h"
#include "mail_password.h"
#include "orders_store.h"
#include "reports_store.h"
#include "server_config.h"
#include "server_util.h"
#include "turns.h"

using nlohmann::json;
using httplib::Request;
using httplib::Response;

namespace {

// The sizes must be compared first, since sodium_memcmp reads the given number of bytes from both
// sides. Its running time does not depend on where the bytes differ, which is why it is used for
// secrets in place of ==.
bool sodium_memcmp_ok(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

constexpr const char* COOKIE = "corvanth_session";

void send_json(Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(json_dump(body), "application/json");
}

// Messages can carry text from the database or the host program, so they pass through json_safe
// before they enter the JSON.
void send_error(Response& res, int status, const std::string& message) {
  send_json(res, status, {{"error", json_safe(message)}});
}

// The database of this thread, or a 500 answer.
Db* db_or_fail(Response& res) {
  std::string err;
  // On null the 500 is already written, and the handler has only to return.
  Db* db = db_thread(err);
  if (!db) send_error(res, 500, err);
  return db;
}

// Walks the header one `;` at a time. In "a=1; corvanth_session=ab" the first part is "a=1", the
// next starts at position 4, loses its leading space and yields "ab". The "=" belongs to the
// compared prefix, so a cookie whose name merely starts alike does not match. The result is empty
// when the cookie is absent.
std::string cookie_token(const Request& req) {
  std::string header = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    size_t b = part.find_first_not_of(' ');
    if (b != std::string::npos) part = part.substr(b);
    if (part.rfind(std::string(COOKIE) + "=", 0) == 0) return part.substr(std::string(COOKIE).size() + 1);
    pos = end + 1;
  }
  return {};
}

// Max-Age is 30 × 86400 seconds, the lifetime session_create gives the row, so change the two
// together. HttpOnly hides the cookie from page scripts, which is why the CSRF token travels
// separately in JSON answers.
void set_session_cookie(Response& res, const std::string& token) {
  res.set_header("Set-Cookie", std::string(COOKIE) + "=" + token +
                                   "; HttpOnly; SameSite=Strict; Path=/; Max-Age=2592000");
}

// Decides which requests `who` checks for a CSRF token. GET is not among them, so a GET handler
// must not change data, and a new method that changes data has to be added here.
bool state_changing(const Request& req) { return req.method == "POST" || req.method == "PUT" || req.method == "DELETE"; }

// Who is asking: the session of the cookie, when live.  With `need`, an
// anonymous caller gets 401; a state-changing call without the session's
// CSRF token gets 403.  False when an answer has been given.
bool who(const Request& req, Response& res, Db& db, std::optional<Session>& s, bool need = true) {
  // `s` stays empty when there is no cookie or its session is unknown or expired; a stale cookie
  // is thus treated like an anonymous caller and not as an error.
  std::string token = cookie_token(req);
  if (!token.empty()) {
    if (DbStatus st = session_find(db, token, s); !st) {
      send_error(res, 500, st.error);
      return false;
    }
  }
  if (!s) {
    if (need) {
      send_error(res, 401, "log in first");
      return false;
    }
    return true;
  }
  // Reached only with a live session. An anonymous caller let through by `need` = false has no
  // session whose rights could be misused, so no token is asked of him.
  if (state_changing(req)) {
    std::string csrf = req.get_header_value("X-CSRF-Token");
    if (csrf.empty() || sodium_memcmp_ok(csrf, s->csrf_token) == false) {
      send_error(res, 403, "the request lacks the session's X-CSRF-Token");
      return false;
    }
  }
  return true;
}

// `s` must hold a session, as it is dereferenced without a test. Call `who` with `need` set before
// this.
bool sysop(const std::optional<Session>& s, Response& res) {
  if (s->user.role != "sysop") {
    send_error(res, 403, "only the sysop may do that");
    return false;
  }
  return true;
}

bool body_json(const Request& req, Response& res, json& out) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value and
  // becomes a 400. Arrays and plain values are refused too, which lets the handlers look up keys
  // without testing the type again.
  out = json::parse(req.body, nullptr, false);
  if (out.is_discarded() || !out.is_object()) {
    send_error(res, 400, "the body must be a JSON object");
    return false;
  }
  return true;
}

// A missing key and a value of another type both give an empty string, so {"name": 5} later fails
// as an empty name. The contains() test has to come first, because [] on a const json needs an
// existing key.
std::string str_field(const json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// `full` adds the mail settings, and is set where a caller is shown his own account.
json user_json(const User& u, bool full) {
  json j;
  json_put_name(j, "name", u.name);
  j["role"] = u.role;
  if (full) {
    json_put_name(j, "email", u.email);
    j["mail_enabled"] = u.mail_enabled;
  }
  return j;
}

json deadline_json(const std::optional<int64_t>& t) { return t ? json(iso_utc(*t)) : json(nullptr); }

// The short form serves the game list, the `full` one a single game. `s` may be empty, and then
// "my_empire" stays null.
json game_json(Db& db, const Game& g, const std::optional<Session>& s, bool full) {
  std::vector<Player> players;
  (void)game_players(db, g.id, players);
  json j;
  j["name"] = g.name;
  j["state"] = g.state;
  j["turn"] = g.turn;
  j["deadline"] = deadline_json(g.deadline);
  j["players"] = players.size();
  j["max_players"] = g.max_players;
  j["signup"] = g.signup;
  j["early_turn"] = g.early_turn;
  j["my_empire"] = nullptr;
  std::optional<Player> mine;
  if (s) {
    for (const Player& p : players)
      if (p.user_id == s->user.id) mine = p;
    if (mine) json_put_name(j, "my_empire", mine->empire);
  }
  if (full) {
    j["detail"] = g.detail;
    j["schedule"] = g.schedule;
    json empires = json::array();
    // Empires still waiting to join are left out of this list, so it can be shorter than the
    // "players" count.
    for (const Player& p : players)
      if (p.status == "active" || p.status == "resigning") empires.push_back(json_safe(p.empire));
    j["empires"] = empires;
    if (mine) j["my_status"] = mine->status;
    // The problem text and the step of the turn go to the sysop alone.
    if (s && s->user.role == "sysop") {
      j["problem"] = json_safe(g.problem);
      j["step"] = g.step;
    }
  }
  return j;
}

// The game named in the path, or a 404 answer.
bool find_game(Db& db, const std::string& name, Response& res, std::optional<Game>& g) {
  // A failed query gives 500 and a missing game 404. After true, `g` holds a value and callers
  // dereference it without a test.
  if (DbStatus s = game_load(db, name, g); !s) {
    send_error(res, 500, s.error);
    return false;
  }
  if (!g) {
    send_error(res, 404, "no such game");
    return false;
  }
  return true;
}

// The caller's player in the game, or a 404 answer.
bool find_player(Db& db, const Game& g, const Session& s, Response& res, std::optional<Player>& p) {
  if (DbStatus st = game_player_of(db, g.id, s.user.id, p); !st) {
    send_error(res, 500, st.error);
    return false;
  }
  if (!p) {
    send_error(res, 404, "you have no empire in this game");
    return false;
  }
  return true;
}

// A player who has left keeps reading the reports of the turns played.
bool find_any_player(Db& db, const Game& g, const Session& s, Response& res, std::optional<Player>& p) {
  p.reset();
  // The IN test yields 1 or 0, so sorting it downwards puts a current membership first, and the
  // highest id decides among the rest. With a resigned row 9 and an active row 4, row 4 wins; with
  // resigned rows 3 and 9, row 9 does.
  Stmt q = db.prepare("SELECT id, empire, status FROM players WHERE game_id = ?1 AND user_id = ?2 ORDER BY "
                      "status IN ('pending', 'active', 'resigning') DESC, id DESC LIMIT 1");
  q.bind(1, g.id).bind(2, s.user.id);
  if (q.row()) {
    // Only these four fields are filled; the others keep their defaults, so callers must not rely
    // on them.
    Player pl;
    pl.id = q.integer(0);
    pl.empire = q.text(1);
    pl.status = q.text(2);
    pl.user_id = s.user.id;
    p = pl;
  }
  if (DbStatus st = q.status(); !st) {
    send_error(res, 500, st.error);
    return false;
  }
  if (!p) {
    send_error(res, 404, "you have no empire in this game");
    return false;
  }
  return true;
}

using GameHandler = std::function<void(const Request&, Response&, Db&, const std::optional<Session>&, Game&)>;

// A route under /api/games/{game}/...: finds the caller and the game.
httplib::Server::Handler game_route(bool need_session, bool need_sysop, GameHandler h) {
  // The handler is captured by value because the server keeps the route after this call returns.
  return [need_session, need_sysop, h](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    std::optional<Session> s;
    // A sysop route needs a session as well, because sysop() dereferences it. With both flags
    // false, `s` may reach the handler empty.
    if (!who(req, res, *db, s, need_session || need_sysop)) return;
    // The role is tested before the game is looked up, so on sysop routes others get a 403 whether
    // or not the game exists.
    if (need_sysop && !sysop(s, res)) return;
    std::optional<Game> g;
    if (!find_game(*db, req.matches[1], res, g)) return;
    // The game passed on is a snapshot taken before the handler starts. Handlers that decide on
    // its state reload it inside their transaction or under the game's lock.
    h(req, res, *db, s, *g);
  };
}

// Runs the host's admin program for one game and returns its exit status and its output, with the
// error text after the normal text. With `lock` the host mutex is held until the program ends, so
// the caller must not hold it already: a std::mutex cannot be taken twice by one thread.
json admin_run(const Game& g, const std::vector<std::string>& args, bool lock) {
  std::vector<std::string> all = {"-path", HOST_CONFIG, "-game", g.name};
  all.insert(all.end(), args.begin(), args.end());
  HostRun run;
  if (lock) {
    std::lock_guard<std::mutex> host(host_lock());
    run = host_run(host_program("corvanth-admin"), all, server_paths().data);
  } else {
    run = host_run(host_program("corvanth-admin"), all, server_paths().data);
  }
  json j;
  j["status"] = run.status;
  j["output"] = json_safe(run.output + run.error);
  return j;
}

// Chosen by the end of the path. The order of the table does not matter: "a.json" ends in "son",
// not ".js". The type has to be right, since the nosniff header set below stops browsers from
// guessing a script or style sheet. An unknown ending is sent as plain bytes.
std::string content_type(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".svg", "image/svg+xml"},
      {".png", "image/png"}, {".ico", "image/x-icon"}, {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"}, {".webmanifest", "application/manifest+json"}};
  for (const auto& [ext, type] : types) {
    size_t n = std::strlen(ext);
    if (path.size() >= n && path.compare(path.size() - n, n, ext) == 0) return type;
  }
  return "application/octet-stream";
}

// A file of `root` by its path below it: no "..", no hidden names, and the
// resolved file (symbolic links followed) must lie inside the resolved root.
bool serve_file(const std::string& root, const std::string& rel, Response& res) {
  // realpath takes a C string and would stop at a zero byte, so the checked path and the opened
  // path could differ.
  if (rel.find('\0') != std::string::npos || rel.find('\\') != std::string::npos) return false;
  std::string path = rel.empty() ? "index.html" : rel;
  size_t pos = 0;
  // The bound is <= so that a trailing slash is seen: for "a/" the second round starts at 2, the
  // size of the path, finds an empty segment and refuses it. The dot test covers ".", ".." and
  // hidden names at once.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    std::string seg = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (seg.empty() || seg[0] == '.') return false;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  char root_real[PATH_MAX], file_real[PATH_MAX];
  // The root is resolved too, so it may itself be a symbolic link and still compare equal below.
  // realpath also fails for a file that does not exist, which ends here as "not found".
  if (!realpath(root.c_str(), root_real)) return false;
  std::string full = std::string(root_real) + "/" + path;
  if (!realpath(full.c_str(), file_real)) return false;
  // The closing slash matters: without it, a root /srv/pages would also accept a file in
  // /srv/pages-old.
  std::string prefix = std::string(root_real) + "/";
  if (std::string(file_real).rfind(prefix, 0) != 0) return false;
  std::error_code ec;
  // Refuses directories and devices. The form with an error code reports a failure as false and
  // does not throw.
  if (!std::filesystem::is_regular_file(file_real, ec)) return false;
  std::string err;
  std::optional<std::string> bytes = read_file(file_real, err);
  // Like each earlier false, this leaves `res` untouched, so the caller chooses the form of the
  // 404.
  if (!bytes) return false;
  res.status = 200;
  res.set_content(*bytes, content_type(path).c_str());
  return true;
}

}  // namespace

// Call once, before the server starts to listen. A pattern has to match the entire path, and [^/]+
// stops at a slash, so the route of a single game does not swallow its subpaths such as /orders.
void api_install(httplib::Server& svr) {
  svr.set_payload_max_length(API_BODY_LIMIT);
  // These go out with every answer. The policy lets scripts load from this server alone and blocks
  // inline scripts, so the pages must keep their scripts in files; inline styles are allowed.
  svr.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "no-referrer"},
                           {"X-Frame-Options", "DENY"},
                           {"Content-Security-Policy",
                            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
                            "script-src 'self'; frame-ancestors 'none'; form-action 'self'"}});
  // The library calls this for error statuses, including those a handler has set. A body already
  // written by send_error is kept; the texts here serve failures that the library found itself.
  svr.set_error_handler([](const Request& req, Response& res) {
    if (!res.body.empty()) return;
    const char* message = res.status == 413 ? "the request is too large"
                          : res.status == 404 ? "not found"
                          : res.status == 400 ? "bad request"
                                              : "the request failed";
    // Callers of the interface get JSON, page visitors plain text. A body over the limit is
    // answered in JSON for any path.
    if (req.path.rfind("/api/", 0) == 0 || res.status == 413)
      send_json(res, res.status, {{"error", message}});
    else
      res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
  });
  // Catches what handlers throw, such as a JSON value of an unexpected type. The client gets a
  // fixed text, without the details of the exception.
  svr.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
    send_error(res, 500, "internal error");
  });

  // --- accounts ---
  svr.Post("/api/setup", [](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    json b;
    if (!body_json(req, res, b)) return;
    std::string token = str_field(b, "token");
    // The token check, the new sysop, the spending of the token and the first session form one
    // transaction. Each early return below leaves it uncommitted.
    DbTransaction tx(*db);
    if (DbStatus s = tx.begin(); !s) return send_error(res, 500, s.error);
    bool ok = false;
    // Only tested here, not spent, so a refused name or password does not use up the link and the
    // form can be sent again.
    if (DbStatus s = setup_token_check(*db, token, false, ok); !s) return send_error(res, 500, s.error);
    if (!ok) return send_error(res, 403, "the setup link is not valid or was used already");
    std::string error;
    User u;
    int http = user_add(*db, str_field(b, "name"), str_field(b, "password"), "sysop", str_field(b, "email"), error, &u);
    if (http != 201) return send_error(res, http, error);
    if (DbStatus s = setup_token_check(*db, token, true, ok); !s) return send_error(res, 500, s.error);
    std::string session, csrf;
    if (DbStatus s = session_create(*db, u.id, session, csrf); !s) return send_error(res, 500, s.error);
    if (DbStatus s = tx.commit(); !s) return send_error(res, 500, s.error);
    // The cookie is set after the commit, so the browser does not receive a token whose row was
    // not stored.
    set_session_cookie(res, session);
    send_json(res, 201, {{"user", user_json(u, false)}, {"csrf_token", csrf}});
  });

  svr.Post("/api/signup", [](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    json b;
    if (!body_json(req, res, b)) return;
    std::string error;
    User u;
    // The role is fixed here, so a "role" in the body has no effect.
    int http = user_add(*db, str_field(b, "name"), str_field(b, "password"), "player", str_field(b, "email"), error, &u);
    if (http != 201) return send_error(res, http, error);
    std::string session, csrf;
    if (DbStatus s = session_create(*db, u.id, session, csrf); !s) return send_error(res, 500, s.error);
    set_session_cookie(res, session);
    send_json(res, 201, {{"user", user_json(u, false)}, {"csrf_token", csrf}});
  });

  svr.Post("/api/login", [](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    json b;
    if (!body_json(req, res, b)) return;
    std::string name = str_field(b, "name"), password = str_field(b, "password");
    // Asked before the hash is computed, so a blocked name or address does not cost an argon2id
    // run.
    if (!login_allowed(name, req.remote_addr)) {
      // 300 seconds is the length of the window in which failures count, so the two values belong
      // together.
      res.set_header("Retry-After", "300");
      return send_error(res, 429, "too many failed logins; wait a few minutes");
    }
    std::optional<User> u;
    std::string hash;
    if (DbStatus s = user_find(*db, name, u, &hash); !s) return send_error(res, 500, s.error);
    // An unknown name and a wrong password get the same answer, so the text does not tell which
    // names exist. Both count as a failure against the name and the address.
    if (!u || !password_verify(hash, password)) {
      login_failed(name, req.remote_addr);
      return send_error(res, 401, "wrong name or password");
    }
    // Clears the failures of the name; those of the address stay until they age out.
    login_succeeded(name);
    std::string session, csrf;
    if (DbStatus s = session_create(*db, u->id, session, csrf); !s) return send_error(res, 500, s.error);
    set_session_cookie(res, session);
    send_json(res, 200, {{"user", user_json(*u, false)}, {"csrf_token", csrf}});
  });

  svr.Post("/api/logout", [](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    std::optional<Session> s;
    if (!who(req, res, *db, s)) return;
    // The session carries the stored hash of its token, which is what session_delete expects, not
    // the clear token from the cookie.
    if (DbStatus st = session_delete(*db, s->token_hash); !st) return send_error(res, 500, st.error);
    // Max-Age=0 makes the browser drop the cookie. It does so only if name and path match those in
    // set_session_cookie.
    res.set_header("Set-Cookie", std::string(COOKIE) + "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
    res.status = 204;
  });

  svr.Get("/api/me", [](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    std::optional<Session> s;
    if (!who(req, res, *db, s)) return;
    // A page that was loaded anew gets its CSRF token back here, as scripts cannot read the
    // session cookie.
    send_json(res, 200, {{"user", user_json(s->user, true)}, {"csrf_token", s->csrf_token}});
  });

  svr.Post("/api/me/password", [](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    std::optional<Session> s;
    if (!who(req, res, *db, s)) return;
    json b;
    if (!body_json(req, res, b)) return;
    std::optional<User> u;
    std::string hash;
    // The session's user comes without the password hash, so the account is read again to get it.
    if (DbStatus st = user_by_id(*db, s->user.id, u, &hash); !st || !u) return send_error(res, 500, st.error);
    // Uses the same counters as the login, so wrong old passwords here also block logins under
    // that name, and the other way round.
    if (!login_allowed(u->name, req.remote_addr)) return send_error(res, 429, "too many failed attempts; wait a few minutes");
    if (!password_verify(hash, str_field(b, "old"))) {
      login_failed(u->name, req.remote_addr);
      return send_error(res, 403, "the old password is wrong");
    }
    std::string fresh = str_field(b, "new");
    if (std::string p = password_problem(fresh); !p.empty()) return send_error(res, 422, p);
    // The new password is stored first and the other sessions are dropped afterwards. The caller's
    // own session is spared by its token hash, so his cookie keeps working.
    if (DbStatus st = user_set_password(*db, u->id, fresh); !st) return send_error(res, 500, st.error);
    // Other sessions of the account end with the old password.
    (void)db->prepare("DELETE FROM sessions WHERE user_id = ?1 AND token_hash != ?2")
        .bind(1, u->id)
        .bind(2, s->token_hash)
        .run();
    res.status = 204;
  });

  svr.Post("/api/me/settings", [](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    std::optional<Session> s;
    if (!who(req, res, *db, s)) return;
    json b;
    if (!body_json(req, res, b)) return;
    // Starts from the present settings and replaces the fields that are sent, because the update
    // below writes both columns. {"mail_enabled": false} therefore keeps the address.
    User u = s->user;
    if (b.contains("mail_enabled")) {
      if (!b["mail_enabled"].is_boolean()) return send_error(res, 422, "mail_enabled must be true or false");
      u.mail_enabled = b["mail_enabled"].get<bool>();
    }
    if (b.contains("email")) {
      if (!b["email"].is_string()) return send_error(res, 422, "email must be a string");
      u.email = b["email"].get<std::string>();
      // An empty address is allowed and clears it. Otherwise an @ is required, and characters that
      // would end or split an address in a mail header are refused.
      if (u.email.size() > 254 || !orders_text_is_utf8(u.email) ||
          (!u.email.empty() && (u.email.find('@') == std::string::npos || u.email.find_first_of(" \r\n<>,;") != std::string::npos)))
        return send_error(res, 422, "the mail address is not valid");
    }
    if (DbStatus st = db->prepare("UPDATE users SET email = ?1, mail_enabled = ?2 WHERE id = ?3")
                          .bind(1, u.email)
                          .bind(2, int64_t{u.mail_enabled})
                          .bind(3, u.id)
                          .run();
        !st)
      return send_error(res, 500, st.error);
    send_json(res, 200, {{"user", user_json(u, true)}});
  });

  // --- games ---
  svr.Get("/api/games", [](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    std::optional<Session> s;
    // Open to anonymous callers; a session merely adds the caller's own empire to each game.
    if (!who(req, res, *db, s, false)) return;
    std::vector<Game> games;
    if (DbStatus st = games_all(*db, games); !st) return send_error(res, 500, st.error);
    json list = json::array();
    for (const Game& g : games) list.push_back(game_json(*db, g, s, false));
    send_json(res, 200, {{"games", list}});
  });

  svr.Post("/api/games", [](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    std::optional<Session> s;
    // The order counts: `who` has to fill the session before sysop() looks into it.
    if (!who(req, res, *db, s) || !sysop(s, res)) return;
    json b;
    if (!body_json(req, res, b)) return;
    CreateResult r = game_create(*db, b);
    if (r.http != 201) return send_json(res, r.http, {{"error", json_safe(r.error)}, {"output", json_safe(r.output)}});
    std::optional<Game> g;
    // The new game is read back by the name in the request, so the answer shows it as it was
    // stored.
    if (DbStatus st = game_load(*db, str_field(b, "name"), g); !st || !g) return send_error(res, 500, st.error);
    json j = game_json(*db, *g, s, true);
    j["output"] = json_safe(r.output);
    send_json(res, 201, j);
  });

  svr.Get(R"(/api/games/([^/]+))", game_route(false, false, [](const Request&, Response& res, Db& db,
                                                                 const std::optional<Session>& s, Game& g) {
            send_json(res, 200, game_json(db, g, s, true));
          }));

  svr.Post(R"(/api/games/([^/]+)/join)", game_route(true, false, [](const Request& req, Response& res, Db& db,
                                                                      const std::optional<Session>& s, Game& g) {
             json b;
             if (!body_json(req, res, b)) return;
             // Tested by hand and not with str_field, so that a missing name gets its own message.
             if (!b.contains("empire") || !b["empire"].is_string()) return send_error(res, 422, "empire is missing");
             std::string empire = b["empire"].get<std::string>();
             // Refused as the host refuses it: the join order must be one
             // the host takes.
             OrdersText check = orders_text_parse("join 1 " + orders_text_quoted(empire));
             // Only the first problem is reported, as the player typed a name and not a text of
             // orders.
             if (!check.errors.empty()) return send_error(res, 422, check.errors.front().problem);
             if (empire.size() > 15) return send_error(res, 422, "an empire's name holds at most 15 bytes");
             // From here to the commit the game is read again, the rules are checked and the row
             // is added in one transaction, so the limits are tested against the same data the
             // insert goes into. The game from the route may be out of date by now.
             DbTransaction tx(db);
             if (DbStatus st = tx.begin(); !st) return send_error(res, 500, st.error);
             std::optional<Game> now_g;
             if (DbStatus st = game_load_id(db, g.id, now_g); !st || !now_g) return send_error(res, 500, st.error);
             if (now_g->signup != "open") return send_error(res, 409, "sign-up for this game is closed");
             if (now_g->state == "stopped" || now_g->state == "finished")
               return send_error(res, 409, "the game is " + now_g->state);
             std::vector<Player> players;
             if (DbStatus st = game_players(db, g.id, players); !st) return send_error(res, 500, st.error);
             for (const Player& p : players)
               if (p.user_id == s->user.id) return send_error(res, 409, "you are in this game already");
             // A maximum of 0 means no limit. With a maximum of 4, a join is taken while 3 players
             // are listed and refused at 4.
             if (now_g->max_players > 0 && static_cast<int64_t>(players.size()) >= now_g->max_players)
               return send_error(res, 409, "the game is full");
             for (const Player& p : players)
               if (same_name(p.empire, empire))
                 return send_error(res, 422, "an empire of that name is in the game already");
             Stmt ins = db.prepare("INSERT INTO players (game_id, user_id, empire, status, joined_turn) "
                                   "VALUES (?1, ?2, ?3, 'pending', ?4)");
             // The joined_turn stored here is what a later rollback compares with its turn to
             // decide whether this join has to be played again.
             ins.bind(1, g.id).bind(2, s->user.id).bind(3, empire).bind(4, coming_turn(*now_g));
             if (DbStatus st = ins.run(); !st) return send_error(res, 500, st.error);
             if (DbStatus st = tx.commit(); !st) return send_error(res, 500, st.error);
             json j;
             json_put_name(j, "empire", empire);
             j["status"] = "pending";
             send_json(res, 201, j);
           }));

  svr.Post(R"(/api/games/([^/]+)/resign)", game_route(true, false, [](const Request&, Response& res, Db& db,
                                                                        const std::optional<Session>& s, Game& g) {
             DbTransaction tx(db);
             if (DbStatus st = tx.begin(); !st) return send_error(res, 500, st.error);
             std::optional<Game> now_g;
             if (DbStatus st = game_load_id(db, g.id, now_g); !st || !now_g) return send_error(res, 500, st.error);
             // While a turn is under way the player list must hold still, so a resignation has to
             // wait until the step is idle again.
             if (now_g->step != "idle") return send_error(res, 409, "the turn is being played; try again in a moment");
             std::optional<Player> p;
             if (!find_player(db, g, *s, res, p)) return;
             // A join not yet played is simply withdrawn; an empire resigns
             // with the coming turn.
             std::string next = p->status == "pending" ? "resigned" : "resigning";
             Stmt u = db.prepare("UPDATE players SET status = ?1, left_turn = ?2 WHERE id = ?3");
             // A withdrawn join is over at once and gets its left_turn now. For an empire that is
             // resigning it stays NULL, as it has not left yet.
             u.bind(1, next).bind(2, next == "resigned" ? std::optional<int64_t>(now_g->turn) : std::nullopt).bind(3, p->id);
             if (DbStatus st = u.run(); !st) return send_error(res, 500, st.error);
             if (DbStatus st = tx.commit(); !st) return send_error(res, 500, st.error);
             send_json(res, 200, {{"status", next}});
           }));

  svr.Get(R"(/api/games/([^/]+)/orders)", game_route(true, false, [](const Request&, Response& res, Db& db,
                                                                       const std::optional<Session>& s, Game& g) {
            std::optional<Player> p;
            if (!find_player(db, g, *s, res, p)) return;
            std::optional<SavedOrders> saved;
            // Looks up the orders of the coming turn only. Without any, the answer still has every
            // field: an empty text, a null time and an empty list.
            if (DbStatus st = orders_saved(db, g.id, p->id, coming_turn(g), saved); !st) return send_error(res, 500, st.error);
            json j;
            j["turn"] = coming_turn(g);
            j["deadline"] = deadline_json(g.deadline);
            j["text"] = saved ? json_safe(saved->text) : std::string();
            j["saved_at"] = saved ? json(iso_utc(saved->saved_at)) : json(nullptr);
            json orders = json::array();
            if (saved)
              for (const order& o : orders_text_parse(saved->text).orders) orders.push_back(order_json(o));
            j["orders"] = orders;
            send_json(res, 200, j);
          }));

  svr.Put(R"(/api/games/([^/]+)/orders)", game_route(true, false, [](const Request& req, Response& res, Db& db,
                                                                       const std::optional<Session>& s, Game& g) {
            std::optional<Player> p;
            if (!find_player(db, g, *s, res, p)) return;
            // The body is the plain text of the orders, not JSON, and goes to the parser as it
            // came.
            OrdersSave r = orders_save(db, g.id, p->id, req.body);
            // A 422 carries a list of errors by line for the editor to show; other failures carry
            // a single message.
            if (r.http == 422) return send_json(res, 422, {{"errors", line_errors_json(r.errors)}});
            if (r.http != 200) return send_error(res, r.http, r.error);
            json orders = json::array();
            for (const order& o : r.orders) orders.push_back(order_json(o));
            // Woken after the save and not before, so that the scheduler finds the new orders in
            // place.
            scheduler_wake();
            send_json(res, 200, {{"orders", orders}, {"turn", r.turn}, {"deadline", deadline_json(r.deadline)}});
          }));

  svr.Post(R"(/api/games/([^/]+)/messages)", game_route(true, false, [](const Request& req, Response& res, Db& db,
                                                                          const std::optional<Session>& s, Game& g) {
             json b;
             if (!body_json(req, res, b)) return;
             std::optional<Player> p;
             if (!find_player(db, g, *s, res, p)) return;
             std::string to = str_field(b, "to"), text = str_field(b, "text");
             if (to.empty()) return send_error(res, 422, "to is missing (an empire, or * for all)");
             std::optional<SavedOrders> saved;
             if (DbStatus st = orders_saved(db, g.id, p->id, coming_turn(g), saved); !st) return send_error(res, 500, st.error);
             // A message is not stored by itself: it becomes a `write` order at the end of the
             // player's orders for the coming turn, and the complete text is saved again. Playing
             // or replacing those orders therefore also decides what becomes of the message.
             std::string all = saved ? saved->text : std::string();
             // Without this, a last line that lacks its newline would run into the new order.
             if (!all.empty() && all.back() != '\n') all += '\n';
             // The sender is taken from the player's own row and not from the request, so the body
             // cannot name another empire.
             all += "write " + orders_text_word(p->empire) + " " + orders_text_word(to) + " " + orders_text_quoted(text) + "\n";
             OrdersSave r = orders_save(db, g.id, p->id, all);
             if (r.http == 422) return send_json(res, 422, {{"errors", line_errors_json(r.errors)}});
             if (r.http != 200) return send_error(res, r.http, r.error);
             json orders = json::array();
             for (const order& o : r.orders) orders.push_back(order_json(o));
             send_json(res, 201, {{"orders", orders}, {"turn", r.turn}});
           }));

  svr.Get(R"(/api/games/([^/]+)/reports)", game_route(true, false, [](const Request&, Response& res, Db& db,
                                                                        const std::optional<Session>& s, Game& g) {
            std::optional<Player> p;
            if (!find_any_player(db, g, *s, res, p)) return;
            std::vector<int64_t> turns;
            if (DbStatus st = reports_turns(db, g.id, p->id, turns); !st) return send_error(res, 500, st.error);
            send_json(res, 200, {{"turns", turns}});
          }));

  // Shared by the text and the map of a report. It returns false once it has answered with an
  // error; on true, `r` holds the report of the caller's own empire.
  auto report_of = [](const Request& req, Response& res, Db& db, const Session& s, const Game& g, StoredReport& r) {
    std::optional<Player> p;
    if (!find_any_player(db, g, s, res, p)) return false;
    // The route patterns admit 1 to 9 digits, so the value is at most 999999999 and the conversion
    // cannot overflow.
    int64_t turn = std::strtoll(std::string(req.matches[2]).c_str(), nullptr, 10);
    bool found = false;
    if (DbStatus st = reports_get(db, g.id, p->id, turn, r, found); !st) {
      send_error(res, 500, st.error);
      return false;
    }
    if (!found) {
      send_error(res, 404, "you have no report of that turn");
      return false;
    }
    return true;
  };

  // The helper is captured by value, since the handler outlives this function's local variables.
  svr.Get(R"(/api/games/([^/]+)/reports/(\d{1,9}))",
          game_route(true, false, [report_of](const Request& req, Response& res, Db& db, const std::optional<Session>& s,
                                              Game& g) {
            StoredReport r;
            if (!report_of(req, res, db, *s, g, r)) return;
            json j;
            j["turn"] = std::strtoll(std::string(req.matches[2]).c_str(), nullptr, 10);
            json_put_name(j, "empire", r.empire);
            j["text"] = json_safe(r.text);
            j["records"] = r.records;
            send_json(res, 200, j);
          }));

  svr.Get(R"(/api/games/([^/]+)/reports/(\d{1,9})/map\.svg)",
          game_route(true, false, [report_of](const Request& req, Response& res, Db& db, const std::optional<Session>& s,
                                              Game& g) {
            StoredReport r;
            if (!report_of(req, res, db, *s, g, r)) return;
            res.status = 200;
            // The map is drawn from the records of the player's own stored report, so it rests on
            // the same data as the text route.
            res.set_content(report_map_svg(r.records, g.name + ", turn " + std::string(req.matches[2]) + ", " + r.empire),
                            "image/svg+xml");
          }));

  svr.Get(R"(/api/games/([^/]+)/standings)", game_route(false, false, [](const Request&, Response& res, Db&,
                                                                          const std::optional<Session>&, Game& g) {
            json run = admin_run(g, {"status", "--json"}, false);
            // Parsed without exceptions; output that is not JSON is caught in the next line
            // together with a failed run.
            json status = json::parse(run["output"].get<std::string>(), nullptr, false);
            if (run["status"] != 0 || status.is_discarded()) return send_error(res, 500, run["output"].get<std::string>());
            json j;
            j["turn"] = g.turn;
            // A missing or odd "empires" becomes an empty list, so the loop below and the client
            // can count on an array.
            j["empires"] = status.contains("empires") && status["empires"].is_array() ? status["empires"] : json::array();
            // Ships in all, on planets and in flight.
            for (json& e : j["empires"])
              if (e.is_object()) e["ships"] = e.value("ships_on_planets", 0) + e.value("ships_in_flight", 0);
            send_json(res, 200, j);
          }));

  svr.Get(R"(/api/games/([^/]+)/mail-password)", game_route(true, false, [](const Request&, Response& res, Db& db,
                                                                              const std::optional<Session>& s, Game& g) {
            std::optional<Player> p;
            if (!find_player(db, g, *s, res, p)) return;
            // Worked out from the id of the player, so each player of a game has a password of his
            // own. The address is added only when one is configured, and a client must cope
            // without it.
            json j = {{"password", player_mail_password(p->id)}};
            // Where mail with orders goes, when the server has its mail robot.
            if (std::string address = server_config().mail_address; !address.empty()) j["address"] = address;
            send_json(res, 200, j);
          }));

  // --- the sysop's ---
  svr.Post(R"(/api/games/([^/]+)/turn)", game_route(true, true, [](const Request&, Response& res, Db&,
                                                                     const std::optional<Session>&, Game& g) {
             // Passes on the turn number the game had when the request was read, along with its
             // id.
             TurnOutcome out = turn_play(g.id, g.turn);
             if (out.http != 200) return send_error(res, out.http, out.error);
             send_json(res, 200, {{"turn", out.turn}});
           }));

  // Builds the pause and the resume route. The captured pointer stays valid because both callers
  // pass string literals.
  auto set_state = [](const char* to) {
    return game_route(true, true, [to](const Request&, Response& res, Db& db, const std::optional<Session>&, Game& g) {
      std::string next = to;
      // A game that has not played a turn yet goes back to "open" when it is resumed, and the
      // answer names the state really set.
      if (next == "running" && g.turn == 0) next = "open";
      // Pausing keeps the text of the problem, so the sysop can still read it; any other state
      // clears it. The retry time is reset in both cases.
      if (DbStatus st = db.prepare("UPDATE games SET state = ?1, problem = CASE WHEN ?1 = 'paused' THEN problem ELSE '' END, "
                                   "retry_at = 0 WHERE id = ?2")
                            .bind(1, next)
                            .bind(2, g.id)
                            .run();
          !st)
        return send_error(res, 500, st.error);
      game_event(db, g.id, "game " + g.name + " is " + next);
      scheduler_wake();
      send_json(res, 200, {{"state", next}});
    });
  };
  svr.Post(R"(/api/games/([^/]+)/pause)", set_state("paused"));
  svr.Post(R"(/api/games/([^/]+)/resume)", set_state("running"));

  svr.Get(R"(/api/games/([^/]+)/admin/status)", game_route(true, true, [](const Request&, Response& res, Db&,
                                                                           const std::optional<Session>&, Game& g) {
            send_json(res, 200, admin_run(g, {"status"}, false));
          }));
  svr.Get(R"(/api/games/([^/]+)/admin/check)", game_route(true, true, [](const Request&, Response& res, Db&,
                                                                          const std::optional<Session>&, Game& g) {
            send_json(res, 200, admin_run(g, {"check"}, false));
          }));
  svr.Get(R"(/api/games/([^/]+)/admin/history)", game_route(true, true, [](const Request&, Response& res, Db& db,
                                                                            const std::optional<Session>&, Game& g) {
            json j = admin_run(g, {"history"}, false);
            json events = json::array();
            // Adds the server's own events to the host's history, the newest 200 first.
            Stmt q = db.prepare("SELECT at, text FROM events WHERE game_id = ?1 ORDER BY id DESC LIMIT 200");
            q.bind(1, g.id);
            while (q.row()) events.push_back({{"at", iso_utc(q.integer(0))}, {"text", json_safe(q.text(1))}});
            j["events"] = events;
            send_json(res, 200, j);
          }));
  svr.Post(R"(/api/games/([^/]+)/admin/recover)", game_route(true, true, [](const Request&, Response& res, Db& db,
                                                                             const std::optional<Session>&, Game& g) {
             // The game's lock is taken first and the host's inside admin_run. Keep that order
             // here and in the rollback, as taking them the other way round elsewhere could
             // deadlock.
             auto lock = game_lock(g.id);
             json j = admin_run(g, {"recover"}, true);
             game_event(db, g.id, "recover of " + g.name + " ended with status " + j["status"].dump());
             // A failed run is still HTTP 200; the client has to read "status" for the outcome.
             send_json(res, 200, j);
           }));
  svr.Post(R"(/api/games/([^/]+)/admin/rollback)", game_route(true, true, [](const Request& req, Response& res, Db& db,
                                                                              const std::optional<Session>&, Game& g) {
             json b;
             if (!body_json(req, res, b)) return;
             // A missing "confirm" counts as false, so a rollback has to be asked for explicitly.
             if (!b.value("confirm", false)) return send_error(res, 422, "a rollback needs \"confirm\": true");
             if (!b.contains("turn") || !b["turn"].is_number_integer()) return send_error(res, 422, "turn is missing");
             int64_t turn = b["turn"].get<int64_t>();
             // `turn` is the first turn to be played again. After 7 played turns the range is 1 to
             // 8.
             if (turn < 1 || turn > g.turn + 1) return send_error(res, 422, "turn must be from 1 to the turn to come");
             // The step is read again under the lock, because a turn may have begun since the
             // route loaded the game.
             auto lock = game_lock(g.id);
             std::optional<Game> now_g;
             if (DbStatus st = game_load_id(db, g.id, now_g); !st || !now_g) return send_error(res, 500, st.error);
             if (now_g->step != "idle") return send_error(res, 409, "a turn is being played");
             json j = admin_run(g, {"rollback", "-turn", std::to_string(turn), "--yes"}, true);
             if (j["status"] == 0) {
               // The server's own account follows the host's: the turns from
               // `turn` on are to be played again.
               DbTransaction tx(db);
               // For a rollback to turn 5, the game's turn becomes 4 and reports from turn 5 on
               // go. Active or refused players who joined in turn 5 or later become pending again.
               // A player who joined in turn 3 and left in turn 7 is set back to resigning, while
               // one who joined in turn 6 and left in turn 7 stays resigned.
               if (DbStatus st = tx.begin(); !st) return send_error(res, 500, st.error);
               (void)db.prepare("UPDATE games SET turn = ?1 WHERE id = ?2").bind(1, turn - 1).bind(2, g.id).run();
               (void)db.prepare("UPDATE players SET status = 'pending', left_turn = NULL WHERE game_id = ?1 AND "
                                "joined_turn >= ?2 AND status IN ('active', 'refused')")
                   .bind(1, g.id).bind(2, turn).run();
               (void)db.prepare("UPDATE players SET status = 'resigning', left_turn = NULL WHERE game_id = ?1 AND "
                                "status = 'resigned' AND left_turn >= ?2 AND joined_turn < ?2")
                   .bind(1, g.id).bind(2, turn).run();
               (void)db.prepare("DELETE FROM reports WHERE game_id = ?1 AND turn >= ?2").bind(1, g.id).bind(2, turn).run();
               if (DbStatus st = tx.commit(); !st) return send_error(res, 500, st.error);
             }
             // Logged for failed runs as well, with the status, so the list of events shows each
             // attempt that reached the host.
             game_event(db, g.id, "rollback of " + g.name + " to turn " + std::to_string(turn) + " ended with status " +
                                      j["status"].dump());
             send_json(res, 200, j);
           }));

  svr.Get(R"(/api/admin/events)", [](const Request& req, Response& res) {
    Db* db = db_or_fail(res);
    if (!db) return;
    std::optional<Session> s;
    if (!who(req, res, *db, s) || !sysop(s, res)) return;
    json events = json::array();
    // The LEFT JOIN keeps events that match no game; their "game" is null.
    Stmt q = db->prepare("SELECT e.at, g.name, e.text FROM events e LEFT JOIN games g ON g.id = e.game_id "
                         "ORDER BY e.id DESC LIMIT 200");
    while (q.row())
      events.push_back({{"at", iso_utc(q.integer(0))}, {"game", q.is_null(1) ? json(nullptr) : json(q.text(1))},
                        {"text", json_safe(q.text(2))}});
    send_json(res, 200, {{"events", events}});
  });

  // Anything else under /api/ is unknown.
  auto unknown = [](const Request&, Response& res) { send_error(res, 404, "no such endpoint"); };
  // These stand after the real routes, which would otherwise be hidden, and before the page route,
  // so that a mistyped endpoint gets a JSON 404 and not the plain one for pages.
  svr.Get(R"(/api/.*)", unknown);
  svr.Post(R"(/api/.*)", unknown);
  svr.Put(R"(/api/.*)", unknown);
  svr.Delete(R"(/api/.*)", unknown);

  // --- the pages, and Debian's chart library under /vendor/ ---
  svr.Get(R"(/vendor/(.*))", [](const Request& req, Response& res) {
    // The part of the path after /vendor/ is looked up below this directory, under the same checks
    // as the pages.
    if (!serve_file("/usr/share/javascript/chart.js", req.matches[1], res)) send_error(res, 404, "not found");
  });
  // Must remain the last GET route, because it matches any path. For "/" the captured part is
  // empty, and serve_file then sends index.html.
  svr.Get(R"(/(.*))", [](const Request& req, Response& res) {
    if (!serve_file(server_paths().pages, req.matches[1], res)) {
      res.status = 404;
      res.set_content("not found\n", "text/plain; charset=utf-8");
    }
  });
}
