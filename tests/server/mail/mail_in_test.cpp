// Orders in by mail against a stand-in for the server: what is saved, what
// is answered, and what is left unanswered.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mail_in.h"
#include "mail_reader.h"
#include "mail_reports.h"
#include "mail_test_db.h"

namespace {

// One game, Orion, with the players Vega (id 7) and Sol (id 8).  Orders are
// valid unless a line holds "bad"; valid ones are saved whole.
class FakeServer : public MailHost {
 public:
  // The last two values are accepting and refusal, which a test changes to close the game. The
  // turn and deadline come back in the answers, as "turn 4" and the full timestamp.
  MailGameView orion{"Orion", 4, "2027-01-05T12:00:00Z", true, ""};
  // Keyed by player id. A missing key means that nothing was saved for that player, which is why
  // the tests ask count() or empty() first.
  std::map<long long, std::string> saved;
  bool store_fails = false;
  // Handed out by failure(). While it is set, mail_in_process must fail with this very text,
  // although game() and player() still answer as usual.
  std::string lookup_failure;
  std::string failure() const override { return lookup_failure; }

  // Returns a copy of orion as it stands at the call, so a test must change the field before it
  // processes the mail.
  std::optional<MailGameView> game(const std::string& name) override {
    if (name == "Orion" || name == "orion") return orion;
    return std::nullopt;
  }
  // The game name is ignored and the empire must match exactly. An unknown empire gives nullopt,
  // which must lead to the same answer as a wrong password.
  std::optional<long long> player(const std::string&, const std::string& empire) override {
    if (empire == "Vega") return 7;
    if (empire == "Sol") return 8;
    return std::nullopt;
  }
  // Player 7 has "pass7word". The tests send "PASS7 word" for it and expect acceptance, so the
  // comparison must overlook case and spaces.
  std::string mail_password(long long player) override { return "pass" + std::to_string(player) + "word"; }
  // All or nothing: a store failure or a single bad line leaves the saved map untouched, otherwise
  // the text is kept exactly as it was passed in.
  MailOrdersResult save_orders(const std::string&, long long player, const std::string& text) override {
    MailOrdersResult result;
    // A broken store is told through failure and not through errors, so that the caller can tell
    // it from bad orders and leave the mail unanswered for another try.
    if (store_fails) {
      result.failure = "sqlite3_step corvanth.db: disk I/O error";
      return result;
    }
    int line = 0;
    std::size_t pos = 0;
    std::vector<std::string> orders;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      std::string l = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      ++line;
      if (l.find("bad") != std::string::npos) result.errors.push_back({line, "not an order"});
      if (!l.empty()) orders.push_back(l);
      pos = end == std::string::npos ? text.size() : end + 1;
    }
    if (!result.errors.empty()) return result;
    saved[player] = text;
    result.saved = true;
    result.orders = orders;
    return result;
  }
};

// The limit is kept small so that a test can pass it with a handful of mails. The hostname ends up
// in the Message-IDs of the reports.
MailRobot robot() {
  MailRobot r;
  r.identity.address = "robot@games.example.org";
  r.hostname = "games.example.org";
  r.sender_limit = 5;
  return r;
}

// Each line in extra_headers must end in CRLF, because Content-Type follows it directly. The id is
// given without angle brackets; different mails for one database need different ids.
std::string mail(const std::string& body, const std::string& extra_headers = "", const std::string& id = "m1@ex") {
  return "From: Ann <ann@example.org>\r\nTo: robot@games.example.org\r\nSubject: my orders\r\nMessage-ID: <" + id +
         ">\r\n" + extra_headers + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body;
}

struct Answer {
  std::string to, text;
};

// The queued answers, read back with the mail reader.
std::vector<Answer> answers(const MailDatabase& db) {
  std::vector<Answer> out;
  sqlite3_stmt* s = nullptr;
  // Ordering by id returns the answers in the order they were queued, so queued[5] is the sixth
  // one.
  sqlite3_prepare_v2(db.get(), "SELECT recipient, content FROM mail_queue ORDER BY id", -1, &s, nullptr);
  while (sqlite3_step(s) == SQLITE_ROW) {
    std::string content(static_cast<const char*>(sqlite3_column_blob(s, 1)), sqlite3_column_bytes(s, 1));
    // Reading the content back undoes the transfer encoding, so the tests can search for plain
    // text. The empty identity does not matter here, as only the text is used.
    out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), mail_read(content, {}).text});
  }
  // SQLite will not fully close a connection that still has open statements, so this must come
  // before the database goes away.
  sqlite3_finalize(s);
  return out;
}

struct InCase {
  const char* name;
  std::string raw;
  MailInResult result;
  std::string saved_for_vega;  // what Vega's orders are afterwards ("-": none)
  std::vector<std::string> answer_holds;  // texts the answer holds; empty: no answer
};

// A refusal is a normal outcome, so the status is ok in every case. Silent cases must leave the
// queue empty.
TEST(MailIn, AnswersEachMailAsItDeserves) {
  const MailRobot r = robot();
  const std::string vega = std::string("PASS7 word");
  // This is the right password of player 8. Sent with empire Vega it must be refused, so a
  // password counts only for its own empire.
  const std::string sol = std::string("pass8word");
  const std::string heading = "game Orion\nempire Vega\npassword " + vega + "\n";
  const std::vector<InCase> cases = {
      {"accepted", mail(heading + "send Vega 1 2 3\nplanets Vega\n-- \nAnn\n"), MailInResult::accepted,
       "send Vega 1 2 3\nplanets Vega\n",
       {"turn 4", "accepted", "  send Vega 1 2 3\n  planets Vega\n", "2027-01-05T12:00:00Z"}},
      {"errors at the mail's lines", mail("\n" + heading + "send Vega 1 2 3\nsend bad\n"), MailInResult::refused, "-",
       {"not saved", "line 6: send bad\n  not an order", "2027-01-05T12:00:00Z"}},
      {"wrong password", mail(heading.substr(0, heading.find("password")) + "password " + sol + "\nresign Vega\n"),
       MailInResult::refused, "-", {"the empire and mail password do not match"}},
      {"unknown empire", mail("game Orion\nempire Nova\npassword " + vega + "\n"), MailInResult::refused, "-",
       {"the empire and mail password do not match"}},
      {"unknown game", mail("game Lyra\nempire Vega\npassword " + vega + "\n"), MailInResult::refused, "-",
       {"there is no game called Lyra"}},
      {"no game line", mail("send Vega 1 2 3\n"), MailInResult::refused, "-", {"game NAME", "password SECRET"}},
      {"html only",
       "From: ann@example.org\r\nMessage-ID: <h@ex>\r\nContent-Type: text/html\r\n\r\n<p>game Orion</p>\r\n",
       MailInResult::refused, "-", {"plain text", "game NAME"}},
      {"bounce", mail(heading + "resign Vega\n", "Return-Path: <>\r\n"), MailInResult::silent, "-", {}},
      {"auto-reply", mail(heading + "resign Vega\n", "Auto-Submitted: auto-replied\r\n"), MailInResult::silent, "-",
       {}},
  };
  for (const InCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Nearly all cases share the Message-ID m1@ex, so in a shared database the later ones would
    // look like the first mail read again.
    MailDatabase db;
    FakeServer server;
    MailInOutcome outcome;
    ASSERT_TRUE(mail_in_process(db.get(), server, r, c.raw, 1000, outcome).ok());
    EXPECT_EQ(outcome.result, c.result) << outcome.reason;
    // count() is asked before the lookup because operator[] would itself add an entry for player
    // 7.
    EXPECT_EQ(server.saved.count(7) ? server.saved[7] : "-", c.saved_for_vega);
    std::vector<Answer> queued = answers(db);
    if (c.answer_holds.empty()) {
      EXPECT_TRUE(queued.empty());
      continue;
    }
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].to, "ann@example.org");
    for (const std::string& text : c.answer_holds) EXPECT_NE(queued[0].text.find(text), std::string::npos) << queued[0].text;
  }
}

TEST(MailIn, RefusesAfterTheDeadlineAndKeepsTheSavedOrders) {
  MailDatabase db;
  FakeServer server;
  // The game, empire and password are all right here, so the closed game alone can cause the
  // refusal, and its own text must reach the player.
  server.orion.accepting = false;
  server.orion.refusal = "the deadline of turn 4 has passed";
  MailRobot r = robot();
  MailInOutcome outcome;
  std::string raw = mail("game Orion\nempire Vega\npassword " + std::string("PASS7 word") + "\nresign Vega\n");
  ASSERT_TRUE(mail_in_process(db.get(), server, r, raw, 1000, outcome).ok());
  EXPECT_EQ(outcome.result, MailInResult::refused);
  EXPECT_TRUE(server.saved.empty());
  ASSERT_EQ(answers(db).size(), 1u);
  EXPECT_NE(answers(db)[0].text.find("the deadline of turn 4 has passed"), std::string::npos);
}

TEST(MailIn, AMailReadAgainIsAnsweredOnce) {
  MailDatabase db;
  FakeServer server;
  MailRobot r = robot();
  std::string raw = mail("game Orion\nempire Vega\npassword " + std::string("PASS7 word") + "\nplanets Vega\n");
  // A failed save returns an error and queues nothing. The mail must not be marked as dealt with
  // either, or the later tries could not be accepted.
  server.store_fails = true;
  MailInOutcome outcome;
  MailStatus failed = mail_in_process(db.get(), server, r, raw, 1000, outcome);
  EXPECT_NE(failed.error.find("disk I/O error"), std::string::npos);
  EXPECT_TRUE(answers(db).empty());
  server.store_fails = false;
  server.lookup_failure = "sqlite3_step corvanth.db: database is locked";
  EXPECT_EQ(mail_in_process(db.get(), server, r, raw, 1000, outcome).error, server.lookup_failure);
  EXPECT_TRUE(answers(db).empty());
  server.lookup_failure.clear();
  // Both readings report accepted, but the second must not queue another answer.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(mail_in_process(db.get(), server, r, raw, 1001 + i, outcome).ok());
    EXPECT_EQ(outcome.result, MailInResult::accepted);
  }
  EXPECT_EQ(answers(db).size(), 1u);
  EXPECT_EQ(server.saved[7], "planets Vega\n");
}

TEST(MailIn, ASenderOverTheLimitIsToldOnceThenIgnored) {
  MailDatabase db;
  FakeServer server;
  MailRobot r = robot();
  std::vector<MailInResult> results;
  for (int i = 0; i < 8; ++i) {
    MailInOutcome outcome;
    // Each mail has its own Message-ID, so that all eight count as new mails and not as repeats.
    ASSERT_TRUE(mail_in_process(db.get(), server, r, mail("game Lyra\n", "", "m" + std::to_string(i) + "@ex"),
                                1000 + i, outcome)
                    .ok());
    results.push_back(outcome.result);
  }
  using R = MailInResult;
  // Mails 1 to 5 are refused for the unknown game, mail 6 is refused with the notice about the
  // limit, and 7 and 8 get nothing. That makes 5 + 1 = 6 answers.
  EXPECT_EQ(results, (std::vector<R>{R::refused, R::refused, R::refused, R::refused, R::refused, R::refused,
                                     R::silent, R::silent}));
  std::vector<Answer> queued = answers(db);
  ASSERT_EQ(queued.size(), 6u);
  EXPECT_NE(queued[5].text.find("more than 5 mails"), std::string::npos);
}

TEST(MailReports, OneMailPerPlayerAndTurnWithTheMap) {
  MailDatabase db;
  MailRobot r = robot();
  ReportMail report{"Orion", 3, 7, "ann@example.org", "Vega", "Turn 3 report\nplanets...\n", "<svg/>",
                    "2027-01-06T12:00:00Z"};
  ASSERT_TRUE(mail_queue_report(db.get(), r, report, 1000).ok());
  // The same report a second later gets the same Message-ID, so the call succeeds without adding a
  // row.
  ASSERT_TRUE(mail_queue_report(db.get(), r, report, 1001).ok());
  report.player = 8;
  report.map_svg.clear();
  ASSERT_TRUE(mail_queue_report(db.get(), r, report, 1002).ok());
  // The Message-ID is built from turn, player, game and hostname. Player 8, whose report has no
  // map, therefore gets a row of its own.
  EXPECT_EQ(db.states(), "turn-3.7.Orion@games.example.org:pending turn-3.8.Orion@games.example.org:pending");
  std::vector<Answer> queued = answers(db);
  EXPECT_NE(queued[0].text.find("due by 2027-01-06T12:00:00Z"), std::string::npos);
  EXPECT_NE(queued[0].text.find("Turn 3 report\nplanets...\n"), std::string::npos);
}

}  // namespace
