// A fresh in-memory database with the mail robot's tables, for the tests.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "mail_queue.h"

class MailDatabase {
 public:
  MailDatabase() {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    MailStatus s = mail_migrate(db_);
    EXPECT_TRUE(s.ok()) << s.error;
    MailStatus again = mail_migrate(db_);
    EXPECT_TRUE(again.ok()) << again.error;
  }
  ~MailDatabase() { sqlite3_close(db_); }
  MailDatabase(const MailDatabase&) = delete;
  MailDatabase& operator=(const MailDatabase&) = delete;
  sqlite3* get() const { return db_; }

  // The messages in the queue with their state, "ID:state" in queue order.
  std::string states() const {
    std::vector<MailQueueRow> rows;
    std::string out;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "SELECT message_id, state FROM mail_queue ORDER BY id", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (!out.empty()) out += ' ';
      out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) + ":" +
             reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    }
    sqlite3_finalize(s);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};
