// Accounts and sessions: users with argon2id password hashes, sessions as
// random tokens stored hashed, each with its CSRF token, the one-time setup
// token for the first sysop, and the login rate limit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db.h"

struct User {
  int64_t id = 0;
  std::string name;
  std::string role;  // player, sysop
  std::string email;
  bool mail_enabled = true;
};

struct Session {
  User user;
  std::string csrf_token;
  std::string token_hash;
};

// A user's name: 1 to 32 bytes of valid UTF-8 without control characters.
std::string user_name_problem(const std::string& name);
// A password: 8 to 1024 bytes.
std::string password_problem(const std::string& password);

// Hashes a password with argon2id; empty on failure (out of memory).
std::string password_hash(const std::string& password);
bool password_verify(const std::string& hash, const std::string& password);

// Adds a user; 409 when the name is taken (letter case ignored), 422 for a
// bad name or password, 500 with `error` on a database failure.
int user_add(Db& db, const std::string& name, const std::string& password, const std::string& role,
             const std::string& email, std::string& error, User* out = nullptr);
[[nodiscard]] DbStatus user_find(Db& db, const std::string& name, std::optional<User>& out,
                                 std::string* hash = nullptr);
[[nodiscard]] DbStatus user_by_id(Db& db, int64_t id, std::optional<User>& out, std::string* hash = nullptr);
[[nodiscard]] DbStatus user_set_password(Db& db, int64_t id, const std::string& password);
[[nodiscard]] DbStatus users_have_sysop(Db& db, bool& out);

// A new session for the user: its token (for the cookie) and CSRF token.
[[nodiscard]] DbStatus session_create(Db& db, int64_t user_id, std::string& token, std::string& csrf);
// The session of a cookie's token, when it is live.
[[nodiscard]] DbStatus session_find(Db& db, const std::string& token, std::optional<Session>& out);
[[nodiscard]] DbStatus session_delete(Db& db, const std::string& token_hash);

// The setup token printed at first start: made when there is no sysop and
// no unspent token (its clear text then goes to `token`), spent by the setup.
[[nodiscard]] DbStatus setup_token_make(Db& db, std::string& token);
// Whether `token` is a live setup token; spends it when `spend`.
[[nodiscard]] DbStatus setup_token_check(Db& db, const std::string& token, bool spend, bool& ok);

// The login rate limit: at most a few failed attempts per name and per
// address in a window.  `allowed` before checking a password, `failed`
// after a wrong one.
bool login_allowed(const std::string& name, const std::string& address);
void login_failed(const std::string& name, const std::string& address);
void login_succeeded(const std::string& name);
