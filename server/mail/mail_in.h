// Orders in by mail: one incoming message read, checked and answered.
//
// A person's mail names its game, empire and mail password on its first
// lines, then gives orders in the text form of corvanth-orders.  Accepted
// orders replace what the player saved for the turn, exactly as a save on
// the web page does, and the answer lists them as understood and the
// deadline; orders with errors are not saved and the answer shows each error
// at its line of the mail.  A refused mail (no such game, a wrong password,
// after the deadline, too large, HTML only) gets a short reason.  Mail from
// robots, lists and ourselves, and mail over the per-sender limit, gets no
// answer at all.
#pragma once

#include <sqlite3.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "mail_queue.h"
#include "mail_reader.h"

struct MailGameView {
  std::string name;      // as the server spells it
  int turn = 0;          // the turn the orders are for
  std::string deadline;  // ISO 8601 UTC, or empty when none is set
  bool accepting = false;
  std::string refusal;   // why orders are not taken, when not accepting
};

struct MailOrderError {
  int line;  // in the orders text, from 1
  std::string message;
};

struct MailOrdersResult {
  bool saved = false;
  std::vector<std::string> orders;     // the orders as understood, one line each
  std::vector<MailOrderError> errors;  // when not saved for bad lines
  std::string refusal;                 // when not saved for another reason
  std::string failure;  // the store itself failed (database, disk): read the mail again later
};

// What the mail robot needs from the server.
class MailHost {
 public:
  virtual ~MailHost() = default;
  // The game named `name` (letter case as the server compares names).
  virtual std::optional<MailGameView> game(const std::string& name) = 0;
  // The id of the player who plays `empire` in `game`.
  virtual std::optional<long long> player(const std::string& game, const std::string& empire) = 0;
  // The player's mail password (the secret a mail of orders must carry).
  virtual std::string mail_password(long long player) = 0;
  // Saves the player's orders of the turn through the same store the web
  // page uses; durably, and only when they are valid.
  virtual MailOrdersResult save_orders(const std::string& game, long long player, const std::string& text) = 0;
  // A failure of the server's database met by game() or player(), which
  // then found nothing: the mail is not answered but read again later.
  virtual std::string failure() const { return {}; }
};

struct MailRobot {
  MailIdentity identity;      // the robot's address
  std::string name = "Corvanth";
  std::string hostname = "localhost";  // the right side of the Message-IDs
  int sender_limit = 20;      // mails per sender and hour
};

enum class MailInResult {
  accepted,  // orders saved and acknowledged
  refused,   // answered with the reason
  silent,    // not answered (a robot's mail, over the limit)
};

struct MailInOutcome {
  MailInResult result = MailInResult::silent;
  std::string reason;  // for the log: what was refused or why nothing was answered
  std::string answer_id;  // the answer's Message-ID, when one was queued
};

// Reads, checks and answers one message; the answer is queued in `db`.  A
// failure of the database is returned as an error (the caller tells its
// MTA to try again later); everything about the mail itself is an outcome.
MailStatus mail_in_process(sqlite3* db, MailHost& host, const MailRobot& robot, const std::string& raw,
                           std::time_t now, MailInOutcome& outcome);

// The Message-ID of a report mail: stable per player, game and turn.
std::string mail_report_id(const MailRobot& robot, const std::string& game, int turn, long long player);
