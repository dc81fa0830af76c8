// The queue of outgoing mail, kept in the server's database until the relay
// (or the outbox) has taken each message.
//
// A message is queued under its Message-ID, which is stable per player and
// turn (and per answered mail): queuing it again changes nothing, so a turn's
// reports or an answer queued twice after a crash still go out once.  Only a
// crash between the relay's acceptance and the note of it here sends a
// message twice, with the same Message-ID, which mail readers fold together.
#pragma once

#include <sqlite3.h>

#include <ctime>
#include <string>
#include <vector>

struct [[nodiscard]] MailStatus {
  std::string error;  // empty on success; else what failed, with the database's own text
  bool ok() const { return error.empty(); }
};

// Creates the mail robot's tables when they are missing (the queue, the
// per-sender counts).  The server calls it from its schema migration.
MailStatus mail_migrate(sqlite3* db);

struct QueuedMail {
  long long id = 0;
  std::string message_id;  // without angle brackets
  std::string sender;      // the envelope sender (the robot's address)
  std::string recipient;
  std::string content;     // the whole message, CR LF line ends
  int attempts = 0;
};

// Queues a message unless one with the same Message-ID is queued already.
MailStatus mail_enqueue(sqlite3* db, const QueuedMail& mail, std::time_t now);

// The messages due for an attempt at `now`, oldest first, at most `limit`.
MailStatus mail_due(sqlite3* db, std::time_t now, int limit, std::vector<QueuedMail>& out);

// The relay took the message.
MailStatus mail_mark_sent(sqlite3* db, long long id, std::time_t now);
// A temporary failure: tried again after a delay that doubles with every
// attempt from `base_delay` seconds up to an hour; after `give_up_after`
// seconds of failures the message is given up like a permanent failure
// (`gave_up` says so).
MailStatus mail_mark_retry(sqlite3* db, const QueuedMail& mail, const std::string& reason, std::time_t now,
                           int base_delay, int give_up_after, bool& gave_up);
// A permanent failure: the message is given up and kept for the sysop.
MailStatus mail_mark_failed(sqlite3* db, long long id, const std::string& reason, std::time_t now);

// Drops the content of every message sent before `before`; the row stays,
// so a message queued again under its Message-ID still goes out only once.
MailStatus mail_forget_sent(sqlite3* db, std::time_t before);

struct MailQueueRow {
  std::string message_id, recipient, state, last_error;
  int attempts = 0;
};
// Every message that is not sent yet or was given up ("pending", "failed"),
// for the sysop's page.
MailStatus mail_unsent(sqlite3* db, std::vector<MailQueueRow>& out);

// Counts one mail from `sender` (compared without letter case) in the hour
// that began with its first counted mail.  Sets `count` to the number of
// mails from it in that hour, this one included.
MailStatus mail_count_sender(sqlite3* db, const std::string& sender, std::time_t now, int& count);
