// The server's parts without a running server: schedules, names for JSON,
// the split of a report per player, and the orders store's checks.
#include <gtest/gtest.h>

#include <cstring>

#include "accounts.h"
#include "db.h"
#include "games.h"
#include "orders_store.h"
#include "reports_store.h"
#include "server_util.h"

// Calls the server's building blocks directly, with no process and no HTTP between. The first
// tests work on plain values: deadlines worked out from a schedule, schedules refused, names with
// broken UTF-8 put into JSON, and a turn's records shared out among the players. The orders tests
// use a fixture with a fresh in-memory database for each test, save orders through orders_save(),
// and set the game's step or state by SQL between saves to see how the answer changes.
TEST(ServerSchedule, NextDeadline) {
  const int64_t start = *parse_iso_utc("2027-01-04T18:00:00Z");
  // The deadline is strictly later than `after`: asked at 18:00:00 exactly, the daily schedule
  // gives 18:00 the next day. Six-hour steps from 18:00 on the 4th fall at 00:00, 06:00, 12:00 and
  // 18:00, so 01:00 on the 6th leads to 06:00.
  struct Case {
    const char* schedule;
    const char* after;
    const char* expected;  // null: no deadline
  } cases[] = {
      {R"({"every_hours": 24, "start": "2027-01-04T18:00:00Z"})", "2027-01-04T12:00:00Z", "2027-01-04T18:00:00Z"},
      {R"({"every_hours": 24, "start": "2027-01-04T18:00:00Z"})", "2027-01-04T18:00:00Z", "2027-01-05T18:00:00Z"},
      {R"({"every_hours": 6, "start": "2027-01-04T18:00:00Z"})", "2027-01-06T01:00:00Z", "2027-01-06T06:00:00Z"},
      {R"({"daily_at": "07:30"})", "2027-01-04T07:29:59Z", "2027-01-04T07:30:00Z"},
      {R"({"daily_at": "07:30"})", "2027-01-04T07:30:00Z", "2027-01-05T07:30:00Z"},
      {R"({})", "2027-01-04T07:30:00Z", nullptr},
  };
  (void)start;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.schedule) + " after " + c.after);
    auto next = schedule_next(nlohmann::json::parse(c.schedule), *parse_iso_utc(c.after));
    if (!c.expected) {
      EXPECT_FALSE(next);
    } else {
      ASSERT_TRUE(next);
      EXPECT_EQ(iso_utc(*next), c.expected);
    }
  }
}

TEST(ServerSchedule, RefusedSchedules) {
  for (const char* bad : {R"({"every_hours": 0})", R"({"every_hours": "3"})", R"({"every_hours": 2, "start": "soon"})",
                          R"({"daily_at": "24:00"})", R"({"daily_at": "7:30"})", R"({"weekly": 1})", R"([1])"}) {
    SCOPED_TRACE(bad);
    // schedule_check() answers with a message for a bad schedule and an empty string for a good
    // one.
    EXPECT_NE(schedule_check(nlohmann::json::parse(bad)), "");
  }
  EXPECT_EQ(schedule_check(nlohmann::json::parse(R"({"daily_at": "23:59"})")), "");
}

TEST(ServerJson, BadUtf8NeverThrowsAndKeepsItsBytes) {
  // 0xff can never occur in UTF-8, and 0xc3 opens a two-byte character that the end of the string
  // cuts off. Each becomes one U+FFFD, and the hex copy keeps the six original bytes.
  std::string bad = "Ve\xffga\xc3";
  nlohmann::json j;
  json_put_name(j, "empire", bad);
  EXPECT_EQ(j["empire"], "Ve\xEF\xBF\xBDga\xEF\xBF\xBD");
  EXPECT_EQ(j["empire_hex"], "5665ff6761c3");
  // The JSON library's own dump() throws by default on text that is not valid UTF-8.
  EXPECT_NO_THROW((void)json_dump(j));
  nlohmann::json good;
  json_put_name(good, "empire", "Véga");
  EXPECT_FALSE(good.contains("empire_hex"));
}

static report record(char kind, const char* empire, int32_t player = 0) {
  report r{};
  r.kind = kind;
  // The struct starts zeroed and the copy leaves its last byte alone, so even a name that is too
  // long stays terminated.
  std::strncpy(r.empire_name, empire, sizeof r.empire_name - 1);
  r.player_id = player;
  return r;
}

TEST(ServerSplit, EachPlayerGetsOwnRecordsAndJoinResultByPlayerId) {
  std::vector<Player> players(3);
  players[0].id = 7;
  players[0].empire = "Vega";
  players[1].id = 9;
  players[1].empire = "Rigel";
  players[2].id = 11;
  players[2].empire = "Deneb";  // no record this turn
  // Join results carry no empire name here and are matched by player id, the others by empire. The
  // record for Nobody fits no player and is left out, so 2 + 2 + 0 of the five records are handed
  // on.
  std::vector<report> records = {record('J', "", 9), record('P', "Rigel"), record('P', "vega"),
                                 record('j', "", 7), record('F', "Nobody")};
  std::strncpy(records[0].homeworld, "Aeli", sizeof records[0].homeworld - 1);
  records[3].reason = 'D';
  std::vector<StoredReport> parts = reports_split(records, players);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].records.size(), 2u);  // the refusal of player 7 and Vega's list (letter case ignored)
  EXPECT_EQ(parts[0].join_result, 'j');
  // Records keep the order of the input: Vega's P came before the j of player 7.
  EXPECT_EQ(parts[0].records[0]["letter"], "P");
  EXPECT_EQ(parts[0].records[1]["letter"], "j");
  EXPECT_EQ(parts[1].records.size(), 2u);
  EXPECT_EQ(parts[1].join_result, 'J');
  EXPECT_EQ(parts[1].records[0]["homeworld"], "Aeli");
  EXPECT_EQ(parts[2].records.size(), 0u);  // still a part: one per player
  EXPECT_EQ(parts[1].text.find("Vega"), std::string::npos);
}

// An in-memory database with one game and two players.
class OrdersStoreTest : public ::testing::Test {
 protected:
  Db db;
  int64_t game = 0, vega = 0, rigel = 0;
  void SetUp() override {
    ASSERT_TRUE(Db::open(":memory:", db));
    ASSERT_TRUE(db_migrate(db));
    std::string e;
    User a, b;
    ASSERT_EQ(user_add(db, "ann", "password1", "player", "", e, &a), 201) << e;
    ASSERT_EQ(user_add(db, "bob", "password2", "player", "", e, &b), 201) << e;
    ASSERT_TRUE(db.exec("INSERT INTO games (name, state, schedule, detail, signup, max_players, early_turn, created) "
                        "VALUES ('Orion', 'running', '{}', '{}', 'open', 0, 0, 0)"));
    // Read straight after the insert, since the next one replaces it. The same goes for vega and
    // rigel, which are ids of player rows, not of users.
    game = db.last_id();
    ASSERT_TRUE(db.prepare("INSERT INTO players (game_id, user_id, empire, status, joined_turn) VALUES (?1, ?2, 'Vega', 'active', 1)")
                    .bind(1, game).bind(2, a.id).run());
    vega = db.last_id();
    ASSERT_TRUE(db.prepare("INSERT INTO players (game_id, user_id, empire, status, joined_turn) VALUES (?1, ?2, 'Rigel', 'pending', 1)")
                    .bind(1, game).bind(2, b.id).run());
    rigel = db.last_id();
  }
};

TEST_F(OrdersStoreTest, LineErrorsAndOwnEmpireOnly) {
  struct Case {
    const char* text;
    int http;
    std::vector<int> error_lines;
  } cases[] = {
      {"planets Vega\n# a comment\n\nsend Vega Aeli Brrai 10\n", 200, {}},
      {"planets Vega\r\nfleets Vega\r\n", 200, {}},
      {"planets Vega\nplanets Rigel\n", 422, {2}},          // another empire
      {"planets vega\n", 422, {1}},                          // the host's owner tests are exact
      {"join 3 Vega\n", 422, {1}},                           // joins are the server's
      {"\n\nbogus words\nsend Vega A B x\nresign Vega\n", 422, {3, 4}},
      {"write Vega * \"line\\nfeed\"\nmap Rigel Aeli\n", 422, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    OrdersSave r = orders_save(db, game, vega, c.text);
    EXPECT_EQ(r.http, c.http) << r.error;
    std::vector<int> lines;
    for (const auto& e : r.errors) lines.push_back(e.line);
    EXPECT_EQ(lines, c.error_lines);
  }
}

TEST_F(OrdersStoreTest, RefusedSaveKeepsTheEarlierOrders) {
  ASSERT_EQ(orders_save(db, game, vega, "planets Vega\n").http, 200);
  // One bad line refuses the whole text, its good first line too.
  ASSERT_EQ(orders_save(db, game, vega, "planets Vega\nbogus\n").http, 422);
  std::optional<SavedOrders> saved;
  ASSERT_TRUE(orders_saved(db, game, vega, 1, saved));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->text, "planets Vega\n");
  // A pending join may already give orders for the turn that plays it.
  EXPECT_EQ(orders_save(db, game, rigel, "planets Rigel\n").http, 200);
}

TEST_F(OrdersStoreTest, OrdersWhileATurnIsPlayedAreForTheNextAndNoneForAResignedEmpire) {
  ASSERT_EQ(orders_save(db, game, vega, "planets Vega\n").turn, 1);
  // Puts the game in the state of a turn under way, so that the next save has to go to turn 2.
  ASSERT_TRUE(db.exec("UPDATE games SET step = 'running', step_turn = 1"));
  OrdersSave during = orders_save(db, game, vega, "fleets Vega\n");
  EXPECT_EQ(during.http, 200);
  EXPECT_EQ(during.turn, 2);
  std::optional<SavedOrders> first;
  ASSERT_TRUE(orders_saved(db, game, vega, 1, first));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, "planets Vega\n");  // the turn being played keeps what it was given
  ASSERT_TRUE(db.exec("UPDATE games SET step = 'idle'; UPDATE players SET status = 'resigning' WHERE empire = 'Vega'"));
  EXPECT_EQ(orders_save(db, game, vega, "planets Vega\n").http, 409);
  // A stopped game takes orders from no one: Rigel, whose pending join does not stand in the way
  // of saving, is refused as well.
  ASSERT_TRUE(db.exec("UPDATE games SET state = 'stopped'"));
  EXPECT_EQ(orders_save(db, game, rigel, "planets Rigel\n").http, 409);
}
