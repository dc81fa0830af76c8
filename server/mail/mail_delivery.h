// Handing queued mail to the transport: one pass over what is due, and a
// thread that makes such passes while the server runs.
#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mail_queue.h"
#include "mail_transport.h"

struct DeliveryRules {
  int retry_base_seconds = 60;          // first delay after a temporary failure, doubling to an hour
  int give_up_seconds = 3 * 24 * 3600;  // temporary failures for this long count as permanent
  int batch = 100;                      // messages per pass
};

struct DeliveryPass {
  int sent = 0, retried = 0, failed = 0;
};

// Called with a line for the sysop whenever a message is given up.
using MailNote = std::function<void(const std::string&)>;

// Tries every message due at `now` once.  A message taken by the transport
// is noted as sent right away, one by one, so that a crash sends again at
// most the one message the relay was taking.  Messages sent more than a
// day before lose their content (the rows stay, for the Message-IDs).
MailStatus mail_deliver_due(sqlite3* db, MailTransport& transport, std::time_t now, const DeliveryRules& rules,
                            const MailNote& note, DeliveryPass& pass);

// The transport the settings name: the relay, or the outbox directory.
std::unique_ptr<MailTransport> mail_transport_for(const SmtpSettings& smtp, const std::string& outbox);

// Delivers in the background: a pass at start, whenever woken (a mail was
// queued), and every few seconds for the retries.
class MailDispatcher {
 public:
  // Opens its own connection to the database at `database_path`.
  MailDispatcher(std::string database_path, std::unique_ptr<MailTransport> transport, DeliveryRules rules,
                 MailNote note);
  ~MailDispatcher();
  MailDispatcher(const MailDispatcher&) = delete;
  MailDispatcher& operator=(const MailDispatcher&) = delete;

  MailStatus start();
  void wake();
  void stop();

 private:
  void run();

  std::string path_;
  std::unique_ptr<MailTransport> transport_;
  DeliveryRules rules_;
  MailNote note_;
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wakeup_;
  bool woken_ = false, stopping_ = false;
  std::thread thread_;
};
