/*
 * Wraps SQLite connections and prepared statements, brings the schema up to date and gives each
 * thread a connection of its own. A statement carries its last result code and error text, so
 * calls can be chained and the outcome read once at the end through status(). Rows are pulled with
 * row(), and the column readers apply to the row it last returned. db_set_path() has to come
 * before the first db_thread() call, which opens whatever path is set at that moment.
 */
#include "db.h"

#include <memory>
#include <mutex>
#include <utility>

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  // The null tail pointer means only the first statement in sql is compiled; text after it is
  // ignored. A failure is kept in rc_ and error_ for status() to report.
  rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &st_, nullptr);
  if (rc_ != SQLITE_OK) error_ = std::string("sqlite3_prepare_v2: ") + sqlite3_errmsg(db);
}

// Taking the handle and leaving null behind ensures that only one of the two objects finalizes it.
Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_), st_(std::exchange(other.st_, nullptr)), rc_(other.rc_), error_(std::move(other.error_)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    if (st_) sqlite3_finalize(st_);
    db_ = other.db_;
    st_ = std::exchange(other.st_, nullptr);
    rc_ = other.rc_;
    error_ = std::move(other.error_);
  }
  return *this;
}

Stmt::~Stmt() {
  if (st_) sqlite3_finalize(st_);
}

// rc_ may hold a prepare, bind or step result, so ROW and DONE count as success here along with
// OK.
static bool failed(int rc) { return rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE; }

// Parameter numbers start at 1. Once something has failed, later binds are skipped, so the first
// error survives a chain such as bind(1, version).run().
Stmt& Stmt::bind(int i, int64_t v) {
  if (st_ && !failed(rc_)) {
    int rc = sqlite3_bind_int64(st_, i, v);
    if (rc != SQLITE_OK) {
      rc_ = rc;
      error_ = std::string("sqlite3_bind_int64: ") + sqlite3_errmsg(db_);
    }
  }
  return *this;
}

Stmt& Stmt::bind(int i, std::string_view v) {
  if (st_ && !failed(rc_)) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's view may expire before the
    // statement is stepped.
    int rc = sqlite3_bind_text64(st_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (rc != SQLITE_OK) {
      rc_ = rc;
      error_ = std::string("sqlite3_bind_text64: ") + sqlite3_errmsg(db_);
    }
  }
  return *this;
}

Stmt& Stmt::bind_null(int i) {
  if (st_ && !failed(rc_)) sqlite3_bind_null(st_, i);
  return *this;
}

bool Stmt::row() {
  // Stops at DONE because another sqlite3_step would reset the statement and run it again,
  // repeating an INSERT for example.
  if (!st_ || failed(rc_) || rc_ == SQLITE_DONE) return false;
  rc_ = sqlite3_step(st_);
  if (rc_ == SQLITE_ROW) return true;
  if (rc_ != SQLITE_DONE) error_ = std::string("sqlite3_step: ") + sqlite3_errmsg(db_);
  return false;
}

DbStatus Stmt::run() {
  // Any rows are discarded. A plain INSERT reaches DONE on the first step, so the loop body never
  // runs.
  while (row()) {
  }
  return status();
}

DbStatus Stmt::status() const {
  // Empty SQL prepares with SQLITE_OK but yields no handle, so rc_ alone would look like success.
  if (!st_ && error_.empty()) return {false, "no statement"};
  if (failed(rc_)) return {false, error_};
  return {};
}

int64_t Stmt::integer(int col) const { return sqlite3_column_int64(st_, col); }

std::string Stmt::text(int col) const {
  const unsigned char* p = sqlite3_column_text(st_, col);
  // Asked after sqlite3_column_text, since that call may convert the value and change its byte
  // length. NULL comes back as an empty string; is_null() tells the two apart.
  int n = sqlite3_column_bytes(st_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }

DbStatus Db::open(const std::string& path, Db& out) {
  int rc = sqlite3_open_v2(path.c_str(), &out.db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually supplies a handle even when opening fails. It holds the detailed message, and
    // out's destructor closes it.
    std::string msg = path + ": sqlite3_open_v2: " + (out.db_ ? sqlite3_errmsg(out.db_) : sqlite3_errstr(rc));
    return {false, msg};
  }
  sqlite3_busy_timeout(out.db_, 10000);
  DbStatus s = out.exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL;");
  if (!s) s.error = path + ": " + s.error;
  return s;
}

Db::~Db() {
  if (db_) sqlite3_close_v2(db_);
}

DbStatus Db::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view doesn't promise.
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string e = std::string("sqlite3_exec: ") + (msg ? msg : sqlite3_errstr(rc));
    sqlite3_free(msg);
    return {false, e};
  }
  return {};
}

void Db::rollback() { (void)exec("ROLLBACK"); }

// Each step takes the schema from one version to the next.
static const char* const MIGRATIONS[] = {
    // 0 -> 1: accounts, sessions, games, players, orders, reports.
    R"(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('player', 'sysop')),
  email TEXT NOT NULL DEFAULT '',
  mail_enabled INTEGER NOT NULL DEFAULT 1,
  created INTEGER NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  csrf_token TEXT NOT NULL,
  created INTEGER NOT NULL,
  expires INTEGER NOT NULL
);
CREATE TABLE setup_tokens (
  token_hash TEXT PRIMARY KEY,
  spent INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE games (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  state TEXT NOT NULL,
  turn INTEGER NOT NULL DEFAULT 0,
  deadline INTEGER,
  schedule TEXT NOT NULL,
  detail TEXT NOT NULL,
  signup TEXT NOT NULL,
  max_players INTEGER NOT NULL,
  early_turn INTEGER NOT NULL,
  step TEXT NOT NULL DEFAULT 'idle',
  step_turn INTEGER NOT NULL DEFAULT 0,
  retry_at INTEGER NOT NULL DEFAULT 0,
  problem TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL
);
CREATE TABLE players (
  id INTEGER PRIMARY KEY,
  game_id INTEGER NOT NULL REFERENCES games(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  empire TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'active', 'resigning', 'resigned', 'refused')),
  joined_turn INTEGER NOT NULL,
  left_turn INTEGER
);
CREATE INDEX players_game ON players(game_id, status);
CREATE TABLE orders (
  game_id INTEGER NOT NULL REFERENCES games(id),
  player_id INTEGER NOT NULL REFERENCES players(id),
  turn INTEGER NOT NULL,
  text TEXT NOT NULL,
  saved_at INTEGER NOT NULL,
  PRIMARY KEY (game_id, player_id, turn)
);
CREATE TABLE reports (
  game_id INTEGER NOT NULL REFERENCES games(id),
  player_id INTEGER NOT NULL REFERENCES players(id),
  turn INTEGER NOT NULL,
  empire TEXT NOT NULL,
  text TEXT NOT NULL,
  records TEXT NOT NULL,
  stored_at INTEGER NOT NULL,
  PRIMARY KEY (game_id, player_id, turn)
);
CREATE TABLE events (
  id INTEGER PRIMARY KEY,
  game_id INTEGER REFERENCES games(id),
  at INTEGER NOT NULL,
  text TEXT NOT NULL
);
)",
};

// The stored version doubles as the index of the next step: at version 0, MIGRATIONS[0] runs and 1
// is stored. Raising SERVER_SCHEMA_VERSION therefore needs a matching entry appended to the array.
DbStatus db_migrate(Db& db) {
  DbStatus s = db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
  if (!s) return s;
  int64_t version = 0;
  bool have = false;
  {
    Stmt q = db.prepare("SELECT version FROM schema_version");
    if (q.row()) {
      version = q.integer(0);
      have = true;
    }
    // row() returns false for an empty table and for an error alike; only the error ends the
    // migration here.
    if (DbStatus qs = q.status(); !qs) return qs;
  }
  if (version > SERVER_SCHEMA_VERSION)
    return {false, "the database's schema (version " + std::to_string(version) +
                       ") is newer than this program's (" + std::to_string(SERVER_SCHEMA_VERSION) + ")"};
  while (version < SERVER_SCHEMA_VERSION) {
    // One transaction per step commits the schema change and its version number together. If a
    // later step fails, the earlier ones stay committed and the next run resumes from there.
    DbTransaction tx(db);
    if (s = tx.begin(); !s) return s;
    if (s = db.exec(MIGRATIONS[version]); !s) return s;
    ++version;
    // A new database has no version row, so the first step inserts it and later steps update it.
    Stmt u = db.prepare(have ? "UPDATE schema_version SET version = ?1"
                             : "INSERT INTO schema_version (version) VALUES (?1)");
    if (s = u.bind(1, version).run(); !s) return s;
    have = true;
    if (s = tx.commit(); !s) return s;
  }
  return {};
}

namespace {
std::mutex path_mutex;
std::string db_path;
}  // namespace

void db_set_path(const std::string& path) {
  std::lock_guard<std::mutex> lock(path_mutex);
  db_path = path;
}

// The returned pointer is owned by the calling thread's storage. It must not be handed to another
// thread, as connections are opened with SQLITE_OPEN_NOMUTEX, and it dies when the thread ends or
// a later call reopens on a changed path.
Db* db_thread(std::string& error) {
  thread_local std::unique_ptr<Db> db;
  thread_local std::string opened;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(path_mutex);
    // Copied under the lock so that a slow open doesn't block other threads.
    path = db_path;
  }
  if (db && opened == path) return db.get();
  auto fresh = std::make_unique<Db>();
  DbStatus s = Db::open(path, *fresh);
  if (!s) {
    error = s.error;
    return nullptr;
  }
  // Replaced only after a successful open; on failure the old connection and its path stay, and
  // the next call tries again.
  db = std::move(fresh);
  opened = path;
  return db.get();
}
