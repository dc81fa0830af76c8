/*
 * Keeps accounts, login sessions and the one-time setup token in the database, and counts failed
 * logins in memory. Passwords go through argon2id. Session and setup tokens leave here in clear
 * text once, and the tables hold just their hashes, so each lookup hashes the token it is given
 * first. Database calls return a DbStatus, and "not found" is an empty result with a good status,
 * so callers check both. The failure counts are shared by all threads under one mutex and are gone
 * after a restart.
 */
#include "accounts.h"

#include <sodium.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>

#include "orders_text.h"
#include "server_util.h"

// A session lasts 30 days from its start.
static constexpr int64_t SESSION_SECONDS = 30 * 86400;

// Returns the reason for a refusal, or an empty string for a good name. The size counts bytes, so
// 16 two-byte letters already fill the 32. The empty test must come first, because front() and
// back() need at least one character.
std::string user_name_problem(const std::string& name) {
  if (name.empty() || name.size() > 32) return "a name is 1 to 32 characters";
  if (!orders_text_is_utf8(name)) return "a name must be valid UTF-8";
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return "a name cannot hold control characters";
  if (name.front() == ' ' || name.back() == ' ') return "a name cannot begin or end with a space";
  return {};
}

std::string password_problem(const std::string& password) {
  if (password.size() < 8) return "a password needs at least 8 characters";
  if (password.size() > 1024) return "a password holds at most 1024 characters";
  return {};
}

std::string password_hash(const std::string& password) {
  // The string libsodium writes here holds the salt and the cost settings besides the hash and
  // ends in a zero byte, so one text column is enough for password_verify later.
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return out;
}

bool password_verify(const std::string& hash, const std::string& password) {
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The column order is a contract: user_from_row reads columns 0 to 4 by position, and the lookups
// below read the password hash from column 5.
static const char* const USER_COLUMNS = "SELECT id, name, role, email, mail_enabled, password_hash FROM users ";

// Also used by session_find, whose own query therefore has to begin with the same five user
// columns.
static User user_from_row(const Stmt& q) {
  User u;
  u.id = q.integer(0);
  u.name = q.text(1);
  u.role = q.text(2);
  u.email = q.text(3);
  u.mail_enabled = q.integer(4) != 0;
  return u;
}

// An unknown name leaves `out` empty and `hash` untouched.
DbStatus user_find(Db& db, const std::string& name, std::optional<User>& out, std::string* hash) {
  out.reset();
  Stmt q = db.prepare(std::string(USER_COLUMNS) + "WHERE name = ?1");
  q.bind(1, name);
  if (q.row()) {
    out = user_from_row(q);
    if (hash) *hash = q.text(5);
  }
  return q.status();
}

DbStatus user_by_id(Db& db, int64_t id, std::optional<User>& out, std::string* hash) {
  out.reset();
  Stmt q = db.prepare(std::string(USER_COLUMNS) + "WHERE id = ?1");
  q.bind(1, id);
  if (q.row()) {
    out = user_from_row(q);
    if (hash) *hash = q.text(5);
  }
  return q.status();
}

int user_add(Db& db, const std::string& name, const std::string& password, const std::string& role,
             const std::string& email, std::string& error, User* out) {
  if (std::string p = user_name_problem(name); !p.empty()) {
    error = p;
    return 422;
  }
  if (std::string p = password_problem(password); !p.empty()) {
    error = p;
    return 422;
  }
  if (email.size() > 254 || !orders_text_is_utf8(email)) {
    error = "the mail address is not valid";
    return 422;
  }
  // The hash is made only after the cheap checks, as argon2id is slow and takes much memory by
  // design.
  std::string hash = password_hash(password);
  if (hash.empty()) {
    error = "out of memory while hashing the password";
    return 500;
  }
  Stmt ins = db.prepare(
      "INSERT INTO users (name, password_hash, role, email, created) VALUES (?1, ?2, ?3, ?4, ?5) "
      "ON CONFLICT(name) DO NOTHING");
  ins.bind(1, name).bind(2, hash).bind(3, role).bind(4, email).bind(5, now_seconds());
  if (DbStatus s = ins.run(); !s) {
    error = s.error;
    return 500;
  }
  // A taken name is no SQL error here: the insert changes no row, and that count is the sign. Both
  // changes() and last_id() must be read before another write on this connection.
  if (db.changes() == 0) {
    error = "that name is taken";
    return 409;
  }
  if (out) {
    out->id = db.last_id();
    out->name = name;
    out->role = role;
    out->email = email;
    out->mail_enabled = true;
  }
  return 201;
}

DbStatus user_set_password(Db& db, int64_t id, const std::string& password) {
  std::string hash = password_hash(password);
  if (hash.empty()) return {false, "out of memory while hashing the password"};
  return db.prepare("UPDATE users SET password_hash = ?1 WHERE id = ?2").bind(1, hash).bind(2, id).run();
}

// On a failed query `out` says nothing, so look at the status first.
DbStatus users_have_sysop(Db& db, bool& out) {
  Stmt q = db.prepare("SELECT 1 FROM users WHERE role = 'sysop' LIMIT 1");
  out = q.row();
  return q.status();
}

DbStatus session_create(Db& db, int64_t user_id, std::string& token, std::string& csrf) {
  token = random_token();
  csrf = random_token();
  // One clock reading serves the cleanup and both stored times. The session ends at now + 2592000
  // and is still live in that very second: the cleanup removes `expires < now`, while session_find
  // accepts `expires >= now`.
  int64_t now = now_seconds();
  (void)db.prepare("DELETE FROM sessions WHERE expires < ?1").bind(1, now).run();
  return db.prepare("INSERT INTO sessions (token_hash, user_id, csrf_token, created, expires) VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, token_hash(token))
      .bind(2, user_id)
      .bind(3, csrf)
      .bind(4, now)
      .bind(5, now + SESSION_SECONDS)
      .run();
}

DbStatus session_find(Db& db, const std::string& token, std::optional<Session>& out) {
  out.reset();
  // A token of another length cannot match, so it is answered as "no session" without a query.
  if (token.size() != 64) return {};
  Stmt q = db.prepare(
      "SELECT u.id, u.name, u.role, u.email, u.mail_enabled, s.csrf_token, s.token_hash FROM sessions s "
      "JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?1 AND s.expires >= ?2");
  q.bind(1, token_hash(token)).bind(2, now_seconds());
  if (q.row()) {
    Session s;
    s.user = user_from_row(q);
    s.csrf_token = q.text(5);
    s.token_hash = q.text(6);
    out = s;
  }
  return q.status();
}

DbStatus session_delete(Db& db, const std::string& hash) {
  return db.prepare("DELETE FROM sessions WHERE token_hash = ?1").bind(1, hash).run();
}

// With a sysop present, this returns a good status and an empty token, which tells the caller that
// there is no link to print.
DbStatus setup_token_make(Db& db, std::string& token) {
  token.clear();
  bool sysop = false;
  if (DbStatus s = users_have_sysop(db, sysop); !s || sysop) return s;
  // A token printed at an earlier start is replaced: only the latest
  // printed link works.
  if (DbStatus s = db.exec("DELETE FROM setup_tokens"); !s) return s;
  token = random_token();
  return db.prepare("INSERT INTO setup_tokens (token_hash) VALUES (?1)").bind(1, token_hash(token)).run();
}

// With `spend` false the token stays usable, so a caller can test it first and use it up once the
// rest has worked. `ok` tells whether it was live before this call.
DbStatus setup_token_check(Db& db, const std::string& token, bool spend, bool& ok) {
  ok = false;
  Stmt q = db.prepare("SELECT 1 FROM setup_tokens WHERE token_hash = ?1 AND spent = 0");
  q.bind(1, token_hash(token));
  ok = q.row();
  if (DbStatus s = q.status(); !s) return s;
  if (ok && spend)
    return db.prepare("UPDATE setup_tokens SET spent = 1 WHERE token_hash = ?1").bind(1, token_hash(token)).run();
  return {};
}

namespace {
// Failed attempts in the last window, per key.
constexpr int64_t WINDOW_SECONDS = 300;
constexpr size_t PER_NAME = 5;
constexpr size_t PER_ADDRESS = 20;
std::mutex limit_mutex;
std::map<std::string, std::deque<int64_t>> failures;

// Call with limit_mutex held. Failures are appended at the back, so dropping from the front stops
// at the first one still in the window: a failure at second 1000 counts until 1299 and is dropped
// at 1300. An emptied key is erased to keep the map small.
size_t recent(const std::string& key, int64_t now) {
  auto it = failures.find(key);
  if (it == failures.end()) return 0;
  auto& q = it->second;
  while (!q.empty() && q.front() <= now - WINDOW_SECONDS) q.pop_front();
  if (q.empty()) {
    failures.erase(it);
    return 0;
  }
  return q.size();
}

// The prefix keeps names apart from the "a:" address keys in the same map. ASCII letters are
// folded, so "Bob" and "BOB" share the key "n:bob".
std::string name_key(const std::string& name) {
  std::string k = "n:";
  for (char c : name) k += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return k;
}
}  // namespace

bool login_allowed(const std::string& name, const std::string& address) {
  std::lock_guard<std::mutex> lock(limit_mutex);
  int64_t now = now_seconds();
  // Four recent failures of a name still allow a fifth try; after the fifth failure the name is
  // refused until the oldest leaves the window.
  return recent(name_key(name), now) < PER_NAME && recent("a:" + address, now) < PER_ADDRESS;
}

void login_failed(const std::string& name, const std::string& address) {
  std::lock_guard<std::mutex> lock(limit_mutex);
  int64_t now = now_seconds();
  if (failures.size() > 100000) failures.clear();  // bounded memory under a flood of names
  failures[name_key(name)].push_back(now);
  failures["a:" + address].push_back(now);
}

void login_succeeded(const std::string& name) {
  std::lock_guard<std::mutex> lock(limit_mutex);
  failures.erase(name_key(name));
}
