/*
 * Keeps outgoing mail and per-sender counts in SQLite. A message enters as pending through
 * mail_enqueue, is handed out by mail_due while its next attempt has come, and is then marked
 * sent, failed or due later by the caller. Rows are not deleted here, so the unique Message-ID
 * goes on blocking repeats after a message is sent. The functions prepare their statements through
 * Statement, and errors carry SQLite's own text; mail_migrate must have made the tables first.
 */
#include "mail_queue.h"

#include <algorithm>
#include <cctype>

namespace {

// A prepared statement that finalizes itself.
class Statement {
 public:
  // A failed prepare leaves stmt_ null and its code in rc_, so ok() has to be checked before
  // binding. Finalizing a null statement does nothing.
  Statement(sqlite3* db, const char* sql) : db_(db) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return rc_ == SQLITE_OK; }
  sqlite3_stmt* get() const { return stmt_; }
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before the step.
  // Parameters count from 1, while the columns read below count from 0.
  void bind(int i, const std::string& s) { sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  void bind_blob(int i, const std::string& s) { sqlite3_bind_blob(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  void bind(int i, long long v) { sqlite3_bind_int64(stmt_, i, v); }
  int step() { return sqlite3_step(stmt_); }
  std::string text(int i) const {
    // The text is fetched before its length, since the fetch may convert the value and change its
    // size. NULL becomes an empty string.
    const unsigned char* t = sqlite3_column_text(stmt_, i);
    return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(stmt_, i));
  }
  std::string blob(int i) const {
    const void* b = sqlite3_column_blob(stmt_, i);
    return b == nullptr ? std::string() : std::string(static_cast<const char*>(b), sqlite3_column_bytes(stmt_, i));
  }
  long long integer(int i) const { return sqlite3_column_int64(stmt_, i); }
  // sqlite3_errmsg tells of the connection's latest call, so this must be used right after the one
  // that failed.
  MailStatus failure(const char* what) const { return {std::string(what) + ": " + sqlite3_errmsg(db_)}; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int rc_;
};

// Runs a statement that returns no rows.
MailStatus run(Statement& s, const char* what) {
  if (!s.ok()) return s.failure(what);
  int rc = s.step();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return s.failure(what);
  return {};
}

}  // namespace

// Can run at every start: what exists is left alone, which also means that a column added to this
// text does not reach an existing table. The UNIQUE on message_id is what mail_enqueue's conflict
// clause relies on, and the index matches the filter of mail_due.
MailStatus mail_migrate(sqlite3* db) {
  static const char* const schema =
      "CREATE TABLE IF NOT EXISTS mail_queue ("
      " id INTEGER PRIMARY KEY,"
      " message_id TEXT NOT NULL UNIQUE,"
      " sender TEXT NOT NULL,"
      " recipient TEXT NOT NULL,"
      " content BLOB NOT NULL,"
      " state TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'sent', 'failed')),"
      " attempts INTEGER NOT NULL DEFAULT 0,"
      " created_at INTEGER NOT NULL,"
      " next_attempt INTEGER NOT NULL,"
      " sent_at INTEGER,"
      " last_error TEXT);"
      "CREATE INDEX IF NOT EXISTS mail_queue_due ON mail_queue (state, next_attempt);"
      "CREATE TABLE IF NOT EXISTS mail_senders ("
      " address TEXT PRIMARY KEY,"
      " window_start INTEGER NOT NULL,"
      " count INTEGER NOT NULL);";
  char* message = nullptr;
  if (sqlite3_exec(db, schema, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = std::string("creating the mail tables: ") + (message != nullptr ? message : "?");
    // The message is allocated by SQLite and must be freed here, after its text was copied.
    sqlite3_free(message);
    return {error};
  }
  return {};
}

MailStatus mail_enqueue(sqlite3* db, const QueuedMail& mail, std::time_t now) {
  Statement s(db,
              "INSERT INTO mail_queue (message_id, sender, recipient, content, created_at, next_attempt)"
              " VALUES (?1, ?2, ?3, ?4, ?5, ?5) ON CONFLICT (message_id) DO NOTHING");
  if (!s.ok()) return s.failure("queuing a mail");
  s.bind(1, mail.message_id);
  s.bind(2, mail.sender);
  s.bind(3, mail.recipient);
  s.bind_blob(4, mail.content);
  s.bind(5, static_cast<long long>(now));
  return run(s, "queuing a mail");
}

// Handing out a message does not claim it: the row stays pending and would be returned again until
// it is marked. After an error, out may hold the rows read so far.
MailStatus mail_due(sqlite3* db, std::time_t now, int limit, std::vector<QueuedMail>& out) {
  out.clear();
  Statement s(db,
              "SELECT id, message_id, sender, recipient, content, attempts FROM mail_queue"
              " WHERE state = 'pending' AND next_attempt <= ?1 ORDER BY next_attempt, id LIMIT ?2");
  if (!s.ok()) return s.failure("reading the mail queue");
  s.bind(1, static_cast<long long>(now));
  s.bind(2, static_cast<long long>(limit));
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.blob(4), static_cast<int>(s.integer(5))});
  }
  if (rc != SQLITE_DONE) return s.failure("reading the mail queue");
  return {};
}

// An id without a row updates nothing and still reports success.
MailStatus mail_mark_sent(sqlite3* db, long long id, std::time_t now) {
  Statement s(db, "UPDATE mail_queue SET state = 'sent', sent_at = ?2, attempts = attempts + 1 WHERE id = ?1");
  if (!s.ok()) return s.failure("noting a sent mail");
  s.bind(1, id);
  s.bind(2, static_cast<long long>(now));
  return run(s, "noting a sent mail");
}

MailStatus mail_mark_failed(sqlite3* db, long long id, const std::string& reason, std::time_t now) {
  Statement s(db,
              "UPDATE mail_queue SET state = 'failed', attempts = attempts + 1, last_error = ?2,"
              " next_attempt = ?3 WHERE id = ?1");
  if (!s.ok()) return s.failure("noting a failed mail");
  s.bind(1, id);
  s.bind(2, reason);
  s.bind(3, static_cast<long long>(now));
  return run(s, "noting a failed mail");
}

MailStatus mail_mark_retry(sqlite3* db, const QueuedMail& mail, const std::string& reason, std::time_t now,
                           int base_delay, int give_up_after, bool& gave_up) {
  gave_up = false;
  // The age counts from the queuing, not from the first failure, and is read from the row because
  // QueuedMail does not carry it. A missing row is an error here.
  Statement age(db, "SELECT created_at FROM mail_queue WHERE id = ?1");
  if (!age.ok()) return age.failure("reading the mail queue");
  age.bind(1, mail.id);
  if (age.step() != SQLITE_ROW) return age.failure("reading the mail queue");
  if (now - age.integer(0) >= give_up_after) {
    gave_up = true;
    // mail.attempts holds the tries before this one, hence the plus 1.
    return mail_mark_failed(db, mail.id, "gave up after " + std::to_string(mail.attempts + 1) + " tries: " + reason, now);
  }
  // At least 1, since doubling 0 would stay 0. With a base of 60 the first failure waits 60
  // seconds, the second 120, the sixth 1920; the seventh would reach 3840 and is cut to 3600. The
  // loop stops at an hour, so many attempts can't overflow the delay. A base above an hour is kept
  // as it is, without doubling.
  long long delay = std::max(base_delay, 1);
  for (int i = 0; i < mail.attempts && delay < 3600; ++i) delay *= 2;
  delay = std::min<long long>(delay, std::max(3600, base_delay));
  Statement s(db,
              "UPDATE mail_queue SET attempts = attempts + 1, last_error = ?2, next_attempt = ?3 WHERE id = ?1");
  if (!s.ok()) return s.failure("noting a mail to try again");
  s.bind(1, mail.id);
  s.bind(2, reason);
  s.bind(3, static_cast<long long>(now) + delay);
  return run(s, "noting a mail to try again");
}

MailStatus mail_forget_sent(sqlite3* db, std::time_t before) {
  Statement s(db,
              "UPDATE mail_queue SET content = x'' WHERE state = 'sent' AND sent_at < ?1 AND length(content) > 0");
  if (!s.ok()) return s.failure("forgetting sent mail");
  s.bind(1, static_cast<long long>(before));
  return run(s, "forgetting sent mail");
}

MailStatus mail_unsent(sqlite3* db, std::vector<MailQueueRow>& out) {
  out.clear();
  Statement s(db,
              "SELECT message_id, recipient, state, COALESCE(last_error, ''), attempts FROM mail_queue"
              " WHERE state != 'sent' ORDER BY id");
  if (!s.ok()) return s.failure("reading the mail queue");
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), static_cast<int>(s.integer(4))});
  }
  if (rc != SQLITE_DONE) return s.failure("reading the mail queue");
  return {};
}

MailStatus mail_count_sender(sqlite3* db, const std::string& sender, std::time_t now, int& count) {
  std::string address = sender;
  // The lower-case address is the table's key, so "Ann@x" and "ann@X" share one count.
  for (char& c : address) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Statement s(db,
              "INSERT INTO mail_senders (address, window_start, count) VALUES (?1, ?2, 1)"
              " ON CONFLICT (address) DO UPDATE SET"
              "  count = CASE WHEN window_start <= ?2 - 3600 THEN 1 ELSE count + 1 END,"
              "  window_start = CASE WHEN window_start <= ?2 - 3600 THEN ?2 ELSE window_start END"
              " RETURNING count");
  if (!s.ok()) return s.failure("counting a sender's mail");
  s.bind(1, address);
  s.bind(2, static_cast<long long>(now));
  // RETURNING yields the new count as a row on insert and update alike, so anything but a row is a
  // failure.
  if (s.step() != SQLITE_ROW) return s.failure("counting a sender's mail");
  count = static_cast<int>(s.integer(0));
  return {};
}
