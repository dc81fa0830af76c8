/*
 * Sends the queued mail that is due and notes each result in the database. A dispatcher does this
 * on a thread and a connection of its own: start() opens the connection and then starts the
 * thread, which makes a pass, sleeps, and goes on until stop(). The mutex guards only the flags
 * that wake() and stop() set.
 */
#include "mail_delivery.h"

#include <chrono>
#include <cstdio>
#include <vector>

MailStatus mail_deliver_due(sqlite3* db, MailTransport& transport, std::time_t now, const DeliveryRules& rules,
                            const MailNote& note, DeliveryPass& pass) {
  std::vector<QueuedMail> due;
  if (MailStatus s = mail_due(db, now, rules.batch, due); !s.ok()) return s;
  for (const QueuedMail& mail : due) {
    // Sent first and noted after, so a server killed in between sends the mail again and does not
    // lose it.
    SendResult result = transport.send(mail);
    bool given_up = false;
    MailStatus noted;
    switch (result.outcome) {
      case SendOutcome::sent:
        noted = mail_mark_sent(db, mail.id, now);
        ++pass.sent;
        break;
      case SendOutcome::temporary:
        noted = mail_mark_retry(db, mail, result.detail, now, rules.retry_base_seconds, rules.give_up_seconds,
                                given_up);
        // mail_mark_retry sets given_up, so the count must come after it.
        ++(given_up ? pass.failed : pass.retried);
        break;
      case SendOutcome::permanent:
        noted = mail_mark_failed(db, mail.id, result.detail, now);
        given_up = true;
        ++pass.failed;
        break;
    }
    // A result that cannot be stored ends the pass; the rest of the batch stays queued.
    if (!noted.ok()) return noted;
    if (given_up && note) note("mail " + mail.message_id + " to " + mail.recipient + " given up: " + result.detail);
  }
  // What the relay took a day ago is not needed again.
  return mail_forget_sent(db, now - 24 * 3600);
}

std::unique_ptr<MailTransport> mail_transport_for(const SmtpSettings& smtp, const std::string& outbox) {
  if (smtp.host.empty()) return std::make_unique<OutboxTransport>(outbox);
  return std::make_unique<SmtpTransport>(smtp);
}

MailDispatcher::MailDispatcher(std::string database_path, std::unique_ptr<MailTransport> transport,
                               DeliveryRules rules, MailNote note)
    : path_(std::move(database_path)), transport_(std::move(transport)), rules_(rules), note_(std::move(note)) {}

MailDispatcher::~MailDispatcher() {
  // The thread uses db_, so it must have ended before the close.
  stop();
  sqlite3_close(db_);
}

MailStatus MailDispatcher::start() {
  // Without the create flag, a missing database is an error and not a new empty file.
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    return {"sqlite3_open_v2 " + path_ + ": " + sqlite3_errmsg(db_)};
  }
  sqlite3_busy_timeout(db_, 10000);
  char* message = nullptr;
  if (sqlite3_exec(db_, "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON", nullptr, nullptr, &message) != SQLITE_OK) {
    std::string error = "setting up " + path_ + ": " + (message != nullptr ? message : "?");
    sqlite3_free(message);
    return {error};
  }
  thread_ = std::thread([this] { run(); });
  return {};
}

void MailDispatcher::wake() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The flag stays set during a pass, so a wake that comes before the wait is not lost.
  woken_ = true;
  wakeup_.notify_one();
}

void MailDispatcher::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wakeup_.notify_one();
  }
  // Waits for the running pass to end. A second call finds nothing to join.
  if (thread_.joinable()) thread_.join();
}

void MailDispatcher::run() {
  for (;;) {
    DeliveryPass pass;
    MailStatus status = mail_deliver_due(db_, *transport_, std::time(nullptr), rules_, note_, pass);
    if (!status.ok()) std::fprintf(stderr, "corvanth-server: mail: %s\n", status.error.c_str());
    // Taken only after the pass, so wake() and stop() need not wait for a slow relay to get the
    // lock.
    std::unique_lock<std::mutex> lock(mutex_);
    // A full batch may have left more behind: go on at once.
    if (pass.sent + pass.retried + pass.failed >= rules_.batch && !stopping_) continue;
    // The two seconds let retries that fall due go out without a wake.
    wakeup_.wait_for(lock, std::chrono::seconds(2), [this] { return woken_ || stopping_; });
    if (stopping_) return;
    woken_ = false;
  }
}
