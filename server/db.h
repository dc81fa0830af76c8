// The server's database: one SQLite file, corvanth.db, in write-ahead
// logging with foreign keys on and synchronous writes, so that whatever a
// player was told is stored stays stored.  Each thread opens its own
// connection; writers take turns through SQLite's own lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a database call did: ok, or the message of what failed.
struct DbStatus {
  bool ok = true;
  std::string error;
  explicit operator bool() const { return ok; }
};

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, std::string_view sql);
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  ~Stmt();

  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind_null(int i);
  Stmt& bind(int i, const std::optional<int64_t>& v) { return v ? bind(i, *v) : bind_null(i); }

  // true while a row is there; false at the end or on an error (see ok()).
  [[nodiscard]] bool row();
  // Runs a statement that returns no rows.
  [[nodiscard]] DbStatus run();
  [[nodiscard]] DbStatus status() const;

  int64_t integer(int col) const;
  std::string text(int col) const;
  bool is_null(int col) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
  int rc_ = SQLITE_OK;
  std::string error_;
};

class Db {
 public:
  // Opens (creating) the database file and sets its pragmas.
  [[nodiscard]] static DbStatus open(const std::string& path, Db& out);
  Db() = default;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }
  [[nodiscard]] DbStatus exec(std::string_view sql);
  // BEGIN IMMEDIATE, so that a transaction that writes never has to give
  // way half done; commit and rollback end it.
  [[nodiscard]] DbStatus begin() { return exec("BEGIN IMMEDIATE"); }
  [[nodiscard]] DbStatus commit() { return exec("COMMIT"); }
  void rollback();
  int64_t changes() const { return sqlite3_changes64(db_); }
  int64_t last_id() const { return sqlite3_last_insert_rowid(db_); }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The schema's version this program writes; older databases are migrated
// step by step when the server starts.
inline constexpr int SERVER_SCHEMA_VERSION = 1;

// Creates or migrates the schema.
[[nodiscard]] DbStatus db_migrate(Db& db);

// This thread's connection to the server's database (opened at first use),
// or null when it cannot be opened (the message goes to `error`).
Db* db_thread(std::string& error);
// The database file every thread opens; set once at start.
void db_set_path(const std::string& path);

// A transaction that rolls back unless committed.
class DbTransaction {
 public:
  explicit DbTransaction(Db& db) : db_(db) {}
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;
  ~DbTransaction() {
    if (open_) db_.rollback();
  }
  [[nodiscard]] DbStatus begin() {
    DbStatus s = db_.begin();
    open_ = s.ok;
    return s;
  }
  [[nodiscard]] DbStatus commit() {
    DbStatus s = db_.commit();
    if (s.ok) open_ = false;
    return s;
  }

 private:
  Db& db_;
  bool open_ = false;
};
