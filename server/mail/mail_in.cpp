/*
 * Turns one raw incoming mail into saved orders or a refusal, and into at most one queued answer.
 * The checks run in a fixed order: automatic mail, the sender's hourly count, the readable text,
 * the game, the player and password, then whether the game takes orders; only then does the host
 * save anything. Answers go through queue_answer, which derives the Message-ID from the incoming
 * mail so that the queue drops a repeat. Failures of the database or the host come back as a
 * MailStatus, while verdicts on the mail itself go into the outcome.
 */
#include "mail_in.h"

#include <sodium.h>

#include <cctype>

#include "mail_writer.h"

namespace {

// A word safe on the left side of a Message-ID.
std::string id_word(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast keeps bytes above 127 from reaching isalnum as negative values, which would be
    // undefined. Each byte not kept becomes one underscore: "North Sea" gives "North_Sea".
    bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    out += keep ? c : '_';
  }
  return out.empty() ? "_" : out;
}

std::string hex_digest(const std::string& bytes) {
  unsigned char hash[12];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  // Two hex digits a byte and the closing NUL: 12 bytes need 25 chars.
  char hex[sizeof hash * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

const char* const HELP =
    "A mail of orders starts with three lines, then the orders, one a line:\n"
    "\n"
    "  game NAME\n"
    "  empire NAME\n"
    "  password SECRET\n"
    "  send EMPIRE ORIGIN DESTINATION SHIPS\n"
    "  ...\n"
    "\n"
    "Your mail password for a game is shown on the game's web page.\n"
    "Send the mail as plain text; a signature after a line \"-- \" is ignored.\n";

struct Answer {
  std::string subject;
  std::string text;
};

std::string reply_subject(const IncomingMail& mail, const std::string& fallback) {
  if (mail.subject.empty()) return fallback;
  // The length is tested first so that the three characters can be indexed. "RE: orders" stays as
  // it is, "orders" becomes "Re: orders".
  if (mail.subject.size() >= 3 && std::tolower(static_cast<unsigned char>(mail.subject[0])) == 'r' &&
      std::tolower(static_cast<unsigned char>(mail.subject[1])) == 'e' && mail.subject[2] == ':') {
    return mail.subject;
  }
  return "Re: " + mail.subject;
}

MailStatus queue_answer(sqlite3* db, const MailRobot& robot, const IncomingMail& mail, const std::string& raw,
                        const std::string& game, const Answer& answer, std::time_t now, MailInOutcome& outcome) {
  std::string to = mail_answer_address(mail);
  // With no address to answer, nothing is queued; this counts as success and answer_id stays
  // empty.
  if (to.empty()) return {};
  // One answer per incoming mail: a mail read twice (its MTA tried again
  // after a crash) is answered once.
  std::string seed = mail.message_id.empty() ? raw : mail.message_id;
  OutgoingMail out;
  out.from = robot.identity.address;
  out.from_name = robot.name;
  out.to = to;
  out.subject = reply_subject(mail, answer.subject);
  // The id depends on the mail and the game, not on the answer's text. If a second reading would
  // word the answer differently, say because the deadline passed in between, the answer queued
  // first stands.
  out.message_id = "ack-" + hex_digest(seed) + "." + id_word(game.empty() ? "mail" : game) + "@" + robot.hostname;
  out.in_reply_to = mail.message_id;
  out.references = mail.references;
  out.auto_submitted = "auto-replied";
  out.text = answer.text;
  out.date = now;
  QueuedMail queued;
  queued.message_id = out.message_id;
  queued.sender = robot.identity.address;
  queued.recipient = to;
  queued.content = mail_write(out);
  if (MailStatus s = mail_enqueue(db, queued, now); !s.ok()) return s;
  // Also set when the queue already held this id, since mail_enqueue reports a duplicate as
  // success.
  outcome.answer_id = out.message_id;
  return {};
}

std::string deadline_line(const MailGameView& game) {
  if (game.deadline.empty()) return "The game has no deadline set yet.\n";
  return "The deadline is " + game.deadline + ".\n";
}

Answer refusal(const std::string& reason, bool with_help) {
  Answer answer{"Your orders: not accepted", "Your mail was not accepted: " + reason + "\n"};
  if (with_help) answer.text += "\n" + std::string(HELP);
  return answer;
}

// The line of the orders text, for an error shown with it.
std::string line_of(const std::string& text, int line) {
  std::size_t pos = 0;
  for (int i = 1; i < line; ++i) {
    pos = text.find('\n', pos);
    if (pos == std::string::npos) return {};
    ++pos;
  }
  std::size_t end = text.find('\n', pos);
  return text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// Whether the given password is the player's (spaces and letter case
// ignored), compared in constant time.
bool password_matches(const std::string& expected, const std::string& given) {
  std::string candidate;
  for (char c : given) {
    if (c == ' ' || c == '\t') continue;
    candidate += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // sodium_memcmp reads the same number of bytes from both sides, so the lengths must agree first.
  // An empty expected password matches nothing, not even an empty candidate. Only the given text
  // is folded, so the expected one must already be lower case and without blanks.
  if (expected.empty() || candidate.size() != expected.size()) return false;
  return sodium_memcmp(candidate.data(), expected.data(), expected.size()) == 0;
}

}  // namespace

// Must come out the same whenever the same report is queued, or the queue can't recognise the
// repeat. Turn 3, player 42 and game "North Sea" give "turn-3.42.North_Sea@" and the hostname.
std::string mail_report_id(const MailRobot& robot, const std::string& game, int turn, long long player) {
  return "turn-" + std::to_string(turn) + "." + std::to_string(player) + "." + id_word(game) + "@" + robot.hostname;
}

MailStatus mail_in_process(sqlite3* db, MailHost& host, const MailRobot& robot, const std::string& raw,
                           std::time_t now, MailInOutcome& outcome) {
  outcome = {};
  IncomingMail mail = mail_read(raw, robot.identity);
  if (!mail.automatic.empty()) {
    outcome.reason = "not answered: " + mail.automatic;
    return {};
  }
  int count = 0;
  // Counted before the mail's status is looked at, so unreadable and refused mails use up the
  // limit too; automatic mail has already left above.
  if (MailStatus s = mail_count_sender(db, mail.from, now, count); !s.ok()) return s;
  if (count > robot.sender_limit) {
    outcome.reason = "not answered: over " + std::to_string(robot.sender_limit) + " mails an hour from " + mail.from;
    // With a limit of 20, mail 21 gets the notice below, and mail 22 onward in that hour gets
    // silence.
    if (count > robot.sender_limit + 1) return {};
    // The first mail over the limit is told so, once.
    outcome.result = MailInResult::refused;
    return queue_answer(db, robot, mail, raw, "",
                        refusal("more than " + std::to_string(robot.sender_limit) +
                                    " mails within an hour came from your address; mails from it are not read "
                                    "until the hour is over",
                                false),
                        now, outcome);
  }
  // From here on the result stays refused unless the orders are saved; orders with errors count as
  // refused too.
  outcome.result = MailInResult::refused;
  auto refuse = [&](const std::string& reason, bool help, const std::string& game) {
    outcome.reason = reason;
    return queue_answer(db, robot, mail, raw, game, refusal(reason, help), now, outcome);
  };
  // There is no default case: a new MailRead value without its own case would go on as if the mail
  // were readable.
  switch (mail.status) {
    case MailRead::ok:
      break;
    case MailRead::too_large:
      return refuse("it is larger than " + std::to_string(MAIL_SIZE_LIMIT / 1024) + " KiB", false, "");
    case MailRead::html_only:
      return refuse("it has only an HTML text; please send your orders as plain text", true, "");
    case MailRead::no_text:
      return refuse("it has no plain text", true, "");
  }
  if (mail.game.empty()) return refuse("it does not name a game on a line \"game NAME\"", true, "");
  std::optional<MailGameView> game = host.game(mail.game);
  // Asked before an empty result is taken as "no such game", because a failed lookup finds nothing
  // either. The error return leaves the mail unanswered, to be read again.
  if (std::string failure = host.failure(); !failure.empty()) return {failure};
  if (!game) return refuse("there is no game called " + mail.game, false, mail.game);
  std::optional<long long> player;
  if (!mail.empire.empty()) player = host.player(game->name, mail.empire);
  if (std::string failure = host.failure(); !failure.empty()) return {failure};
  // The order matters: player is dereferenced only once it is known to be set. An unknown empire,
  // a missing password and a wrong one get the same reply, so it doesn't tell the sender which
  // part was wrong.
  if (mail.empire.empty() || mail.password.empty() || !player ||
      !password_matches(host.mail_password(*player), mail.password)) {
    return refuse("the empire and mail password do not match a player of " + game->name, false, game->name);
  }
  // Tested after the password, so only a player of the game learns why it takes no orders.
  if (!game->accepting) {
    return refuse(game->refusal.empty() ? "the game takes no orders now" : game->refusal, false, game->name);
  }
  // The save comes before the answer is queued. If queuing fails, the caller gets an error
  // although the orders are stored, and another reading saves them again.
  MailOrdersResult saved = host.save_orders(game->name, *player, mail.orders);
  if (!saved.failure.empty()) return {saved.failure};
  Answer answer;
  std::string header = "Game " + game->name + ", empire " + mail.empire + ", turn " + std::to_string(game->turn) + ".\n";
  if (saved.saved) {
    outcome.result = MailInResult::accepted;
    outcome.reason = "orders saved";
    answer.subject = "Your orders for " + game->name + ": accepted";
    answer.text = header + "Your orders are accepted; they replace any orders you saved before for this turn.\n" +
                  "You can send new orders until the deadline.\n" + deadline_line(*game) + "\n";
    if (saved.orders.empty()) {
      answer.text += "The mail held no orders: you have none for this turn now.\n";
    } else {
      answer.text += "Your orders as understood:\n\n";
      for (const std::string& order : saved.orders) answer.text += "  " + order + "\n";
    }
  } else if (!saved.errors.empty()) {
    outcome.reason = "orders with errors";
    answer.subject = "Your orders for " + game->name + ": errors, nothing saved";
    answer.text = header + "Your orders have errors and were not saved; the orders saved before stay.\n" +
                  "Mend the lines below and send all your orders again.\n" + deadline_line(*game) + "\n";
    for (const MailOrderError& error : saved.errors) {
      int line = error.line + mail.orders_line - 1;
      answer.text += "line " + std::to_string(line) + ": " + line_of(mail.orders, error.line) + "\n  " +
                     error.message + "\n";
    }
  } else {
    return refuse(saved.refusal.empty() ? "the orders could not be saved" : saved.refusal, false, game->name);
  }
  return queue_answer(db, robot, mail, raw, game->name, answer, now, outcome);
}
