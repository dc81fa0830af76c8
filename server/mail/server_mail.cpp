/*
 * Ties the mail robot to the server's commands, start and turns. Installing only fills the
 * settings, migrates the tables and registers three callbacks, so a command such as mail-in starts
 * no threads; start_mail later makes the dispatcher and, if a Maildir is set, the poller. Messages
 * from the pipe and from the Maildir both go through handle_message, which gives mail_in_process a
 * new ServerHost. Answers and reports are queued through the database, then the dispatcher is
 * woken. The settings and the data path are used without a lock, so they must be complete before
 * the start hook runs.
 */
#include "server_mail.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "db.h"
#include "games.h"
#include "mail_delivery.h"
#include "mail_in.h"
#include "mail_password.h"
#include "mail_reports.h"
#include "mail_settings.h"
#include "maildir.h"
#include "orders_store.h"
#include "reports_store.h"
#include "server_config.h"
#include "server_util.h"

namespace {

MailSettings settings;
std::string data;

// The Maildir poller's thread, stopped before the settings it reads go.
struct Poller {
  std::mutex mutex;
  std::condition_variable wakeup;
  bool stopping = false;
  std::thread thread;
  ~Poller() {
    {
      // The flag is set under the mutex so that the poller cannot test it, miss the notification
      // and sleep on. Without a Maildir the thread was not started and is not joinable.
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    wakeup.notify_one();
    if (thread.joinable()) thread.join();
  }
};
Poller poller;
std::unique_ptr<MailDispatcher> dispatcher;

// The server as the robot sees it.
class ServerHost : public MailHost {
 public:
  explicit ServerHost(Db& db) : db_(db) {}

  // No value means either that there is no such game or that the database failed; only in the
  // second case is failure() filled. On success the game's id is kept for player() and
  // save_orders().
  std::optional<MailGameView> game(const std::string& name) override {
    std::optional<Game> g;
    if (DbStatus s = game_load(db_, name, g); !s) {
      failure_ = s.error;
      return std::nullopt;
    }
    if (!g) return std::nullopt;
    game_id_ = g->id;
    MailGameView view;
    view.name = g->name;
    // The view names the turn that orders are for: a stored turn of 3 is shown as 4, in the
    // refusal below too.
    view.turn = static_cast<int>(g->turn + 1);
    if (g->deadline) view.deadline = iso_utc(*g->deadline);
    view.accepting = true;
    if (g->state == "stopped" || g->state == "finished") {
      view.accepting = false;
      view.refusal = "the game takes no orders: it is " + g->state;
    } else if (g->step != "idle" || (g->deadline && now_seconds() >= *g->deadline)) {
      // A turn being played, or a deadline reached to the second, closes the game to mail.
      // orders_save does not refuse for either reason, so the view has to say it. A game without a
      // deadline is closed by its step alone.
      view.accepting = false;
      view.refusal = "the deadline of turn " + std::to_string(view.turn) + " has passed" +
                     (view.deadline.empty() ? "" : " (" + view.deadline + ")") +
                     "; send your orders for the next turn once its report is out";
    }
    return view;
  }

  std::optional<long long> player(const std::string&, const std::string& empire) override {
    std::vector<Player> players;
    if (DbStatus s = game_players(db_, game_id_, players); !s) {
      failure_ = s.error;
      return std::nullopt;
    }
    for (const Player& p : players) {
      // The same two states that commit_group accepts: an empire whose player is resigning is not
      // found, and failure() stays empty.
      if (same_name(p.empire, empire) && (p.status == "pending" || p.status == "active")) return p.id;
    }
    return std::nullopt;
  }

  std::string mail_password(long long player) override { return player_mail_password(player); }

  MailOrdersResult save_orders(const std::string&, long long player, const std::string& text) override {
    // Returns only after the commit that holds these orders, which another caller's connection may
    // have made. The status then picks one field of the result: 200 gives the orders as
    // understood, 422 the faulty lines, 500 a failure of the database, and the rest, such as 404
    // or 409, a refusal worded for the player.
    OrdersSave saved = orders_save(db_, game_id_, player, text);
    MailOrdersResult result;
    switch (saved.http) {
      case 200:
        result.saved = true;
        for (const order& o : saved.orders) result.orders.push_back(orders_text_format(o));
        break;
      case 422:
        for (const OrdersTextError& e : saved.errors) result.errors.push_back({e.line, e.problem});
        break;
      case 500:
        result.failure = saved.error;
        break;
      default:
        result.refusal = saved.error;
        break;
    }
    return result;
  }

  std::string failure() const override { return failure_; }

 private:
  Db& db_;
  // Set by game() and read by player() and save_orders(), which ignore the game name they are
  // given; so game() must have found the game first.
  int64_t game_id_ = 0;
  std::string failure_;
};

// Reads one message: saves its orders and queues the answer.  A failure of
// the database comes back as an error, and the message is to be read again.
MailStatus handle_message(Db& db, const std::string& raw) {
  // One host for each message, so that neither a game's id nor an error is carried over to the
  // next one.
  ServerHost host(db);
  MailInOutcome outcome;
  MailStatus status = mail_in_process(db.handle(), host, settings.robot, raw, now_seconds(), outcome);
  if (!status.ok()) {
    std::fprintf(stderr, "corvanth-server: mail-in: %s\n", status.error.c_str());
    return status;
  }
  const char* what = outcome.result == MailInResult::accepted ? "accepted"
                     : outcome.result == MailInResult::refused ? "refused"
                                                                : "ignored";
  std::fprintf(stderr, "corvanth-server: mail-in: %s: %s\n", what, outcome.reason.c_str());
  // Null in the mail-in command, which ends before the start hooks run; the answer is then only
  // queued.
  if (dispatcher) dispatcher->wake();
  return {};
}

// The MTA's pipe: 0 when the message was dealt with (answered or not), 75
// (EX_TEMPFAIL) when the database failed, so the MTA delivers it again later.
int mail_in_command_run(Db& db) {
  std::string raw;
  if (MailStatus s = mail_read_stream(STDIN_FILENO, "standard input", raw); !s.ok()) {
    std::fprintf(stderr, "corvanth-server: mail-in: %s\n", s.error.c_str());
    return 75;
  }
  return handle_message(db, raw).ok() ? 0 : 75;
}

DbStatus queue_reports(Db& db, const Game& game, int64_t turn, const std::vector<StoredReport>& parts) {
  // Worked out once from the schedule, so each report of the turn names the same next deadline;
  // without one the mails carry none.
  std::optional<int64_t> next = schedule_next(game.schedule, now_seconds());
  for (const StoredReport& part : parts) {
    Stmt q = db.prepare("SELECT email, mail_enabled FROM users WHERE id = ?1");
    q.bind(1, part.user_id);
    if (!q.row()) {
      // No row can mean a failed query or a missing user: the first ends the hook with its error,
      // the second only skips this report.
      if (DbStatus s = q.status(); !s) return s;
      continue;
    }
    std::string address = q.text(0);
    bool enabled = q.integer(1) != 0;
    if (address.empty() || !enabled) continue;
    ReportMail mail;
    mail.game = game.name;
    mail.turn = static_cast<int>(turn);
    mail.player = part.player_id;
    mail.address = address;
    mail.empire = part.empire;
    mail.report = part.text;
    // The note on a join goes before the report's own text; another join_result leaves the text as
    // it is.
    if (part.join_result == 'J') mail.report = "Your empire " + part.empire + " has joined the game.\n\n" + mail.report;
    if (part.join_result == 'j') mail.report = "Your join as " + part.empire + " was refused.\n\n" + mail.report;
    mail.map_svg = report_map_svg(part.records, game.name + ", turn " + std::to_string(turn) + ": " + part.empire);
    if (next) mail.deadline = iso_utc(*next);
    if (MailStatus s = mail_queue_report(db.handle(), settings.robot, mail, now_seconds()); !s.ok()) {
      return {false, s.error};
    }
  }
  if (dispatcher) dispatcher->wake();
  return {};
}

// Polls the Maildir every few seconds while the server runs.
void poll_maildir() {
  std::string error;
  for (;;) {
    // Asked for on each round, so a database that cannot be opened now is tried again after the
    // wait.
    Db* db = db_thread(error);
    if (db == nullptr) {
      std::fprintf(stderr, "corvanth-server: maildir: %s\n", error.c_str());
    } else {
      MaildirPass pass;
      MailStatus s = maildir_poll(settings.maildir, [&](const std::string& raw) { return handle_message(*db, raw); },
                                  pass);
      if (!s.ok()) std::fprintf(stderr, "corvanth-server: maildir: %s\n", s.error.c_str());
    }
    std::unique_lock<std::mutex> lock(poller.mutex);
    // The two seconds count from the end of a pass, so passes do not overlap. A stop wakes the
    // wait at once, but one that comes during a pass takes effect only when that pass is over.
    if (poller.wakeup.wait_for(lock, std::chrono::seconds(2), [] { return poller.stopping; })) return;
  }
}

void start_mail() {
  std::unique_ptr<MailTransport> transport = mail_transport_for(settings.smtp, data + "/outbox");
  // A mail given up is told to the sysop among the server's events.
  MailNote note = [](const std::string& line) {
    std::string error;
    if (Db* db = db_thread(error)) {
      game_event(*db, 0, line);
    } else {
      std::fprintf(stderr, "corvanth-server: %s (%s)\n", line.c_str(), error.c_str());
    }
  };
  dispatcher = std::make_unique<MailDispatcher>(data + "/corvanth.db", std::move(transport), settings.rules, note);
  if (MailStatus s = dispatcher->start(); !s.ok()) {
    std::fprintf(stderr, "corvanth-server: mail: %s\n", s.error.c_str());
    // Without a dispatcher the calls to wake() are skipped, while orders are still read and mails
    // still queued.
    dispatcher.reset();
  }
  // Started last, because handle_message on that thread reads the dispatcher without a lock.
  if (!settings.maildir.empty()) poller.thread = std::thread(poll_maildir);
}

}  // namespace

std::string server_mail_install(Db& db, const std::string& data_dir, const std::string& smtp,
                                const std::string& maildir) {
  data = data_dir;
  settings = mail_settings_default();
  if (MailStatus s = mail_settings_read(data_dir + "/mail.conf", settings); !s.ok()) return s.error;
  if (!smtp.empty() && !smtp_parse_address(smtp, settings.smtp)) return "--smtp needs HOST:PORT, not " + smtp;
  if (!maildir.empty()) settings.maildir = maildir;
  if (MailStatus s = mail_migrate(db.handle()); !s.ok()) return data_dir + "/corvanth.db: " + s.error;
  ServerConfig config = server_config();
  // The configuration is read, changed and put back whole, so the other fields stay as main set
  // them.
  config.mail_address = settings.robot.identity.address;
  server_set_config(config);
  set_mail_in_command(mail_in_command_run);
  add_start_hook(start_mail);
  reports_set_stored_hook(queue_reports);
  return {};
}
