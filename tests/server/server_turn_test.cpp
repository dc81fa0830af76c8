// Turns: early turns and deadlines played by the scheduler, the host's
// statuses told apart (with a stand-in host that fails on purpose), and a
// server killed around a turn that carries on where it stopped.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "server_process.h"
#include "server_util.h"
#include "support/testfs.h"

using nlohmann::json;

namespace {

// Plays turns of one game against a real server process over HTTP and checks what comes out, both
// through the API and in the server's SQLite file. A test calls start() first, which brings up the
// server and a logged-in sysop, then game_with_two_players(), then saves orders. It lets the
// scheduler or a sysop request play the turn, waits in wait_turn() where needed, and often ends
// with expect_one_report_each(). The steps share server, sysop, players and data_name.
class TurnTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string bin;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<ApiClient> sysop;
  std::vector<ApiClient> players;

  // Changing this before start() gives the next server a folder of its own; left alone, a second
  // start() is a restart over the same data.
  std::string data_name = "data";
  std::string data() const { return tmp.file(data_name); }

  // Serves for a first start and for a restart. The sysop logs in anew each time, while the
  // players keep their cookies and CSRF tokens and only get the new port.
  void start(bool standin) {
    if (standin && bin.empty()) bin = standin_bin(tmp.file("bin"));
    server = std::make_unique<ServerProcess>(data(), bin);
    ASSERT_TRUE(server->running()) << server->output();
    ApiClient root(server->port());
    std::string token = server->setup_token();
    if (!token.empty()) {
      ASSERT_EQ(root.post("/api/setup", {{"token", token}, {"name", "root"}, {"password", "sysop-secret"}}).status, 201);
    }
    ASSERT_EQ(root.login("root", "sysop-secret").status, 200);
    sysop = std::make_unique<ApiClient>(root);
    // The sessions of the players outlive a restart of the server.
    for (ApiClient& p : players) p = ApiClient(server->port(), p);
  }

  // A game with two joined players that each saved orders.
  void game_with_two_players(const json& extra = json::object()) {
    json body = {{"name", "Orion"}, {"planets", 30}};
    // Top-level keys of `extra` are added or replace the defaults, so {"early_turn": true} keeps
    // the name and the 30 planets.
    body.update(extra);
    ApiClient::Answer a = sysop->post("/api/games", body);
    ASSERT_EQ(a.status, 201) << a.body;
    const char* names[] = {"ann", "bob"};
    const char* empires[] = {"Vega", "Rigel"};
    // Later code relies on this order: players[0] is ann with Vega, players[1] is bob with Rigel.
    for (int i = 0; i < 2; ++i) {
      ApiClient c(server->port());
      ASSERT_EQ(c.signup(names[i], std::string("password-of-") + names[i]).status, 201);
      ASSERT_EQ(c.post("/api/games/Orion/join", {{"empire", empires[i]}}).status, 201);
      players.push_back(c);
    }
  }

  // Vega's write order sends "one" to Rigel, the text expect_one_report_each() looks for in bob's
  // report of turn 1.
  void save_orders() {
    ASSERT_EQ(players[0].put_text("/api/games/Orion/orders", "planets Vega\nwrite Vega Rigel \"one\"\n").status, 200);
    ASSERT_EQ(players[1].put_text("/api/games/Orion/orders", "fleets Rigel\n").status, 200);
  }

  // Waits until the game has played `turn` turns.
  bool wait_turn(int turn, int seconds) {
    // Ten polls a second, so wait_turn(1, 20) gives up after 200 tries; the time the calls take
    // comes on top.
    for (int i = 0; i < seconds * 10; ++i) {
      ApiClient::Answer g = sysop->get("/api/games/Orion");
      // The step must be idle as well, so that callers do not read reports while the turn is still
      // in work. A game already past `turn` does not match.
      if (g.status == 200 && g.json["turn"] == turn && g.json["step"] == "idle") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  void plan(const std::string& steps) { write_file(data() + "/standin.plan", steps); }
  std::string standin_log() { return file_present(data() + "/standin.log") ? read_file(data() + "/standin.log") : ""; }

  // Every player holds exactly one report of each turn, with the message
  // of turn 1 in Rigel's exactly once.
  void expect_one_report_each(int turns, int later_rows = 0) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((data() + "/corvanth.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // A report stored twice for one player and turn shows as a count of 2 in its group; a missing
    // or surplus one changes the number of rows.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT player_id, turn, count(*) FROM reports GROUP BY player_id, turn", -1, &st, nullptr),
              SQLITE_OK);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++rows;
      EXPECT_EQ(sqlite3_column_int(st, 2), 1);
    }
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(rows, 2 * turns + later_rows);
    ApiClient::Answer r = players[1].get("/api/games/Orion/reports/1");
    ASSERT_EQ(r.status, 200) << r.body;
    int messages = 0;
    for (const json& rec : r.json["records"])
      if (rec["letter"] == "W" && rec["text"] == "one") ++messages;
    EXPECT_EQ(messages, 1);
    EXPECT_FALSE(file_present(data() + "/games/Orion/report.data"));
  }
};

TEST_F(TurnTest, EarlyTurnWhenEveryPlayerHasSavedOrders) {
  start(false);
  game_with_two_players({{"early_turn", true}});
  ASSERT_EQ(players[0].put_text("/api/games/Orion/orders", "planets Vega\nwrite Vega Rigel \"one\"\n").status, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(sysop->get("/api/games/Orion").json["turn"], 0);  // one player is still to send orders
  ASSERT_EQ(players[1].put_text("/api/games/Orion/orders", "fleets Rigel\n").status, 200);
  ASSERT_TRUE(wait_turn(1, 20));
  expect_one_report_each(1);
}

TEST_F(TurnTest, NoEarlyTurnUnlessTheGameSaysSo) {
  start(false);
  game_with_two_players();
  save_orders();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(sysop->get("/api/games/Orion").json["turn"], 0);
}

TEST_F(TurnTest, TurnAtTheDeadlineAndTheNextDeadlineSet) {
  start(false);
  int64_t start_at = now_seconds() + 4;
  game_with_two_players({{"schedule", {{"every_hours", 1}, {"start", iso_utc(start_at)}}}});
  EXPECT_EQ(sysop->get("/api/games/Orion").json["deadline"], iso_utc(start_at));
  save_orders();
  // Had the deadline passed before the orders were in, the turn could be played without Vega's
  // message, and the report check would fail for the wrong reason.
  ASSERT_LT(now_seconds(), start_at) << "the machine is too slow for this test";
  ASSERT_TRUE(wait_turn(1, 20));
  // Counted from the schedule's start, one hour on, and not from the moment the turn was really
  // played.
  EXPECT_EQ(sysop->get("/api/games/Orion").json["deadline"], iso_utc(start_at + 3600));
  expect_one_report_each(1);
}

TEST_F(TurnTest, PausedGameWaitsPastItsDeadline) {
  start(false);
  const int64_t deadline = now_seconds() + 4;
  game_with_two_players({{"schedule", {{"every_hours", 1}, {"start", iso_utc(deadline)}}}});
  ASSERT_EQ(sysop->post("/api/games/Orion/pause").status, 200);
  ASSERT_LT(now_seconds(), deadline) << "the machine is too slow for this test";
  while (now_seconds() <= deadline + 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(sysop->get("/api/games/Orion").json["turn"], 0);
  ASSERT_EQ(sysop->post("/api/games/Orion/resume").status, 200);
  // The deadline missed during the pause still counts: the turn comes within 20 seconds of the
  // resume, not an hour later.
  ASSERT_TRUE(wait_turn(1, 20));
}

TEST_F(TurnTest, HostStatusesToldApart) {
  start(true);
  game_with_two_players();
  save_orders();

  // 5: the host is busy; the turn waits and is played later, once.
  plan("exit:5\nexit:5\n");
  ApiClient::Answer busy = sysop->post("/api/games/Orion/turn");
  // The turn is put off, not lost: no one asks for it again, yet wait_turn() below sees turn 1
  // played.
  EXPECT_EQ(busy.status, 503) << busy.body;
  // The turn has begun: orders saved now are for the next one.
  ApiClient::Answer later = players[0].put_text("/api/games/Orion/orders", "fleets Vega\n");
  EXPECT_EQ(later.status, 200);
  EXPECT_EQ(later.json["turn"], 2);
  // So is a join: it is played with the next turn.
  ApiClient cy(server->port());
  ASSERT_EQ(cy.signup("cy", "password-of-cy").status, 201);
  ASSERT_EQ(cy.post("/api/games/Orion/join", {{"empire", "Deneb"}}).status, 201);
  EXPECT_EQ(players[0].post("/api/games/Orion/resign").status, 409);  // waits for the turn's end
  ASSERT_TRUE(wait_turn(1, 60));
  expect_one_report_each(1);
  EXPECT_EQ(cy.get("/api/games/Orion/reports").json["turns"], json::array());
  ApiClient::Answer first = players[0].get("/api/games/Orion/reports/1");
  // Ann's fleets order came after turn 1 had begun, so F records may not show here, only in her
  // report of turn 2.
  for (const json& rec : first.json["records"]) EXPECT_NE(rec["letter"], "F");
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  ApiClient::Answer second = players[0].get("/api/games/Orion/reports/2");
  bool fleets = false;
  for (const json& rec : second.json["records"]) fleets |= rec["letter"] == "F";
  EXPECT_TRUE(fleets) << second.body;
  EXPECT_EQ(cy.get("/api/games/Orion/reports").json["turns"], json::array({2}));
  EXPECT_EQ(cy.get("/api/games/Orion").json["my_status"], "active");

  // 11: recover, then the turn is played.
  plan("exit:11\n");
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  EXPECT_EQ(sysop->get("/api/games/Orion").json["turn"], 3);

  // 13: a dead run's lock; recover, then the turn is played.
  plan("exit:13\n");
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  EXPECT_EQ(sysop->get("/api/games/Orion").json["turn"], 4);
  EXPECT_NE(standin_log().find("corvanth-admin -path host/ -game Orion recover"), std::string::npos);

  // 7 (a damaged index): the game stops and tells the sysop.
  plan("exit:7\n");
  ApiClient::Answer damaged = sysop->post("/api/games/Orion/turn");
  EXPECT_EQ(damaged.status, 500);
  ApiClient::Answer g = sysop->get("/api/games/Orion");
  EXPECT_EQ(g.json["state"], "stopped");
  EXPECT_NE(g.json["problem"].get<std::string>().find("status 7"), std::string::npos);
  EXPECT_NE(g.json["problem"].get<std::string>().find(
                " && corvanth-admin -path host/ check -game Orion; then resume the game)"),
            std::string::npos)
      << g.json["problem"];
  EXPECT_NE(server->output().find("status 7"), std::string::npos);
  EXPECT_EQ(sysop->post("/api/games/Orion/turn").status, 409);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(sysop->get("/api/games/Orion").json["turn"], 4);  // the scheduler leaves it alone
  // Resumed, the turn goes on from where it stopped.
  ASSERT_EQ(sysop->post("/api/games/Orion/resume").status, 200);
  // The game stopped at turn 4 with turn 5 begun; the resume alone, without another turn request,
  // gets it played.
  ASSERT_TRUE(wait_turn(5, 30));
  // Ann and bob hold five reports each and cy four, for turns 2 to 5, so 2 * 5 + 4 = 14 rows.
  expect_one_report_each(5, 4);
}

TEST_F(TurnTest, ATurnTheSysopPlaysIsPlayedOnceThoughTheSchedulerSeesItRunning) {
  start(true);
  game_with_two_players();
  save_orders();
  plan("sleep:3\n");  // the scheduler looks at the game several times meanwhile
  ApiClient::Answer turn = sysop->post("/api/games/Orion/turn");
  ASSERT_EQ(turn.status, 200) << turn.body;
  EXPECT_EQ(turn.json["turn"], 1);
  // The answer came after the turn was done, so this wait gives a second turn, started by the
  // scheduler, time to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(sysop->get("/api/games/Orion").json["turn"], 1);
  expect_one_report_each(1);
}

TEST_F(TurnTest, ServerKilledAroundTheTurnCarriesOn) {
  for (const char* step : {"kill-after\n", "kill-before\n"}) {
    SCOPED_TRACE(step);
    // Each pass gets fresh data. The step's line end belongs in the plan but not in a folder name,
    // so the last character is taken off again.
    data_name = std::string("data-") + step;
    data_name.pop_back();
    // The clients of the pass before belong to accounts in another folder; kept, they would still
    // be players[0] and players[1].
    players.clear();
    start(true);
    game_with_two_players();
    save_orders();
    plan(step);
    (void)sysop->post("/api/games/Orion/turn");  // the server dies under it
    // The old process has to be gone before another one is started over the same data.
    ASSERT_TRUE(server->wait_exit(30));
    start(true);
    // No turn is requested after the restart: the server has to find the unfinished turn 1 in its
    // data and complete it.
    ASSERT_TRUE(wait_turn(1, 30));
    expect_one_report_each(1);
    EXPECT_EQ(read_file(data() + "/games/Orion/orders.data").size(), 8u);
    server->stop();
  }
}

}  // namespace
