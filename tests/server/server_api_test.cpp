// The JSON API against a real corvanth-server on a loopback port.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <thread>

#include "server_process.h"
#include "support/testfs.h"

using nlohmann::json;

namespace {

// A server over a fresh data directory with a sysop logged in.
class ServerTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so tmp must stay first: the server's destructor then
  // stops the process and waits for it before the directory object goes.
  TempDir tmp;
  std::unique_ptr<ServerProcess> server;
  std::unique_ptr<ApiClient> sysop;

  std::string data() const { return tmp.file("data"); }

  // The order is fixed: the port and the setup token exist only once the server is up, and the
  // root account must be made before it can log in.
  void SetUp() override {
    server = std::make_unique<ServerProcess>(data());
    ASSERT_TRUE(server->running()) << server->output();
    sysop = std::make_unique<ApiClient>(server->port());
    // A plain post keeps no session, so the login below is what gives this client its cookie and
    // CSRF token.
    ApiClient::Answer a = sysop->post("/api/setup", {{"token", server->setup_token()}, {"name", "root"},
                                                     {"password", "sysop-secret"}});
    ASSERT_EQ(a.status, 201) << a.body;
    ASSERT_EQ(sysop->login("root", "sysop-secret").status, 200);
  }

  // Signs up a new account and returns a client that holds its session. The password keeps the
  // name's letter case: "Ann" gets "password-of-Ann".
  ApiClient player(const std::string& name) {
    ApiClient c(server->port());
    EXPECT_EQ(c.signup(name, "password-of-" + name).status, 201);
    return c;
  }

  // Keys in extra replace the defaults of the same name, and others are added. A failed ASSERT
  // here only leaves this helper, so the calling test runs on.
  void create_game(const json& extra = json::object()) {
    json body = {{"name", "Orion"}, {"planets", 40}};
    body.update(extra);
    ApiClient::Answer a = sysop->post("/api/games", body);
    ASSERT_EQ(a.status, 201) << a.body;
  }
};

TEST_F(ServerTest, SetupLinkWorksOnceAndOnlyTheFirstStartPrintsIt) {
  ApiClient other(server->port());
  // SetUp has already used this token, so even the right value must now be refused.
  EXPECT_EQ(other.post("/api/setup", {{"token", server->setup_token()}, {"name", "evil"}, {"password", "whatever1"}}).status,
            403);
  // The first server has to be gone before the second starts, since two can't share a data
  // directory.
  server->stop();
  ServerProcess again(data());
  ASSERT_TRUE(again.running());
  // An empty token means that the log holds no setup link.
  EXPECT_EQ(again.setup_token(), "");
}

TEST_F(ServerTest, OneServerPerDataDirectory) {
  // This process exits before it reports that it serves, on every attempt the constructor makes,
  // so no child is left and output() shows the last attempt's log.
  ServerProcess second(data());
  EXPECT_FALSE(second.running());
  EXPECT_NE(second.output().find("another server uses this data directory"), std::string::npos) << second.output();
  // The commands for scripts work beside a running server.
  ProgramRun add = run_program(server_program(), {"--data", data(), "user", "add", "cy"}, tmp.path(), {}, "password-of-cy\n");
  EXPECT_EQ(add.status, 0) << add.err;
  // The account added by the command must be usable at once through the server that was running
  // all along.
  ApiClient cy(server->port());
  EXPECT_EQ(cy.login("cy", "password-of-cy").status, 200);
  // The name is taken by now, so the command must fail with its own exit code and not replace the
  // password.
  ProgramRun bad = run_program(server_program(), {"--data", data(), "user", "add", "cy"}, tmp.path(), {}, "another-password\n");
  EXPECT_EQ(bad.status, 10);
}

TEST_F(ServerTest, AccountsSignupLoginLogoutAndPassword) {
  ApiClient ann = player("Ann");
  EXPECT_NE(ann.cookie().find("corvanth_session="), std::string::npos);
  ApiClient dup(server->port());
  EXPECT_EQ(dup.signup("ann", "another-password").status, 409);  // letter case ignored
  EXPECT_EQ(dup.signup("shorty", "short").status, 422);
  EXPECT_EQ(dup.signup("", "long-enough-pw").status, 422);
  // The hex escape stops at "n", which is no hex digit, so this name is the byte 1 followed by
  // "name".
  EXPECT_EQ(dup.signup("bad\x01name", "long-enough-pw").status, 422);

  ApiClient::Answer me = ann.get("/api/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.json["user"]["name"], "Ann");
  EXPECT_EQ(me.json["user"]["role"], "player");
  // The token can be fetched again for a running session and is the same one that signup returned.
  EXPECT_EQ(me.json["csrf_token"], ann.csrf());

  EXPECT_EQ(ann.post("/api/me/password", {{"old", "wrong-one!"}, {"new", "new-password"}}).status, 403);
  EXPECT_EQ(ann.post("/api/me/password", {{"old", "password-of-Ann"}, {"new", "new-password"}}).status, 204);
  EXPECT_EQ(ann.post("/api/logout").status, 204);
  // The client still sends its old cookie after logging out, so 401 shows that the server ended
  // the session and didn't just ask the client to forget it.
  EXPECT_EQ(ann.get("/api/me").status, 401);

  ApiClient again(server->port());
  // Both halves matter: the old password must stop working and the new one must work.
  EXPECT_EQ(again.login("Ann", "password-of-Ann").status, 401);
  EXPECT_EQ(again.login("Ann", "new-password").status, 200);
  ApiClient::Answer s = again.post("/api/me/settings", {{"mail_enabled", false}, {"email", "ann@example.org"}});
  EXPECT_EQ(s.status, 200) << s.body;
  EXPECT_EQ(again.get("/api/me").json["user"]["mail_enabled"], false);
  // The address is checked when it is saved, so a bad one never gets as far as sending mail to it.
  EXPECT_EQ(again.post("/api/me/settings", {{"email", "not an address"}}).status, 422);
}

TEST_F(ServerTest, SessionCookieIsHttpOnlyAndStrict) {
  ApiClient c(server->port());
  // Posted directly because the test needs the whole Set-Cookie header, attributes included; the
  // client's own cookie() keeps only the part before the first semicolon.
  ApiClient::Answer a = c.post("/api/signup", {{"name", "Cy"}, {"password", "password-of-cy"}});
  ASSERT_EQ(a.status, 201);
  EXPECT_NE(a.set_cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(a.set_cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_NE(a.set_cookie.find("Path=/"), std::string::npos);
}

TEST_F(ServerTest, StateChangingCallsNeedTheSessionsCsrfToken) {
  create_game();
  ApiClient ann = player("ann");
  // The session cookie is still sent here, so the 403 comes from the missing token and not from a
  // missing login.
  EXPECT_EQ(ann.post_without_csrf("/api/games/Orion/join", {{"empire", "Vega"}}).status, 403);
  EXPECT_EQ(ann.raw("PUT", "/api/games/Orion/orders", "planets Vega\n", "text/plain", false).status, 403);
  // Being the sysop gives no exemption.
  EXPECT_EQ(sysop->post_without_csrf("/api/games/Orion/turn").status, 403);
  EXPECT_EQ(sysop->post_without_csrf("/api/logout").status, 403);
  // Another session's token does not count either.
  ApiClient bob = player("bob");
  // A copy carries bob's cookie, and the next line gives it ann's token: two valid values that
  // don't belong together.
  ApiClient mixed = bob;
  mixed.set_csrf(ann.csrf());
  EXPECT_EQ(mixed.post("/api/games/Orion/join", {{"empire", "Rigel"}}).status, 403);
  // The same request with bob's own token succeeds, which shows that the token was the reason for
  // the refusal and that the refused try didn't take the name Rigel.
  EXPECT_EQ(bob.post("/api/games/Orion/join", {{"empire", "Rigel"}}).status, 201);
}

TEST_F(ServerTest, LoginIsRateLimitedPerName) {
  // Only the account is needed, so the returned client is dropped.
  player("ann");
  ApiClient c(server->port());
  // Five wrong tries are answered as wrong; the sixth is the first to be held up.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c.login("ann", "wrong-password").status, 401);
  EXPECT_EQ(c.login("ann", "wrong-password").status, 429);
  EXPECT_EQ(c.login("ann", "password-of-ann").status, 429);  // even the right one, until the window passes
  EXPECT_EQ(c.login("root", "sysop-secret").status, 200);    // another name is not held up
}

TEST_F(ServerTest, OversizedBodiesAreRefused) {
  ApiClient ann = player("ann");
  // One byte more than 1 MiB, 1048577 in all, so the test sits right on the limit.
  std::string big(1024 * 1024 + 1, 'x');
  ApiClient::Answer a = ann.raw("PUT", "/api/games/Orion/orders", big, "text/plain", true);
  // There is no game Orion in this test, yet the answer is 413 and not 404: the size is refused
  // before the game is looked up.
  EXPECT_EQ(a.status, 413);
}

TEST_F(ServerTest, StaticFilesStayInsideTheirFolder) {
  ApiClient c(server->port());
  // Tries climbing out of the folder with plain dots, with dots written as %2e and with slashes
  // written as %2f, along with a hidden name and a file that doesn't exist. All must look the same
  // from outside.
  for (const char* path : {"/../corvanth.db", "/%2e%2e/corvanth.db", "/.hidden", "/nothing-here.html",
                           "/vendor/../../../etc/passwd", "/..%2f..%2fetc/passwd"}) {
    SCOPED_TRACE(path);
    ApiClient::Answer a = c.get(path);
    EXPECT_EQ(a.status, 404) << a.body;
    // A SQLite database file begins with the word "SQLite", so finding it in the body would mean
    // that the database itself was served.
    EXPECT_EQ(a.body.find("SQLite"), std::string::npos);
  }
  EXPECT_EQ(c.get("/api/nothing").status, 404);
}

TEST_F(ServerTest, NoPasswordOrSessionTokenInTheDatabase) {
  ApiClient ann = player("ann");
  // The cookie has the form NAME=TOKEN, and only the part after the first "=" is the secret to
  // search for.
  std::string token = ann.cookie().substr(ann.cookie().find('=') + 1);
  // Stopped first, so that nothing is still writing to the files while they are read.
  server->stop();
  std::string bytes = read_file(data() + "/corvanth.db");
  // Recent writes can sit in the write-ahead log and not yet in the main file, so it is searched
  // as well if it is still there.
  std::string wal = file_present(data() + "/corvanth.db-wal") ? read_file(data() + "/corvanth.db-wal") : "";
  for (const std::string& secret : {std::string("password-of-ann"), std::string("sysop-secret"), token}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(bytes.find(secret), std::string::npos);
    EXPECT_EQ(wal.find(secret), std::string::npos);
  }
}

TEST_F(ServerTest, OnlyTheSysopManagesGames) {
  ApiClient ann = player("ann");
  ApiClient anonymous(server->port());
  // 401 means that nobody is logged in, 403 that the caller is known but not allowed. The rest of
  // the test keeps the two apart.
  EXPECT_EQ(anonymous.post("/api/games", {{"name", "Mine"}}).status, 401);
  EXPECT_EQ(ann.post("/api/games", {{"name", "Mine"}}).status, 403);
  // The game has to exist for the checks below, or a refusal could come from the missing game.
  create_game();
  for (const char* path : {"/api/games/Orion/turn", "/api/games/Orion/pause", "/api/games/Orion/admin/recover"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ann.post(path).status, 403);
    EXPECT_EQ(anonymous.post(path).status, 401);
  }
  EXPECT_EQ(ann.get("/api/games/Orion/admin/status").status, 403);
  ApiClient::Answer status = sysop->get("/api/games/Orion/admin/status");
  EXPECT_EQ(status.status, 200);
  // This status is a field in the body, apart from the HTTP code checked above it; 0 comes with
  // the command's output as text.
  EXPECT_EQ(status.json["status"], 0);
  EXPECT_NE(status.json["output"].get<std::string>().find("Orion"), std::string::npos);
}

TEST_F(ServerTest, GameCreationRefusesBadValues) {
  // The rows share one server and run in order. "G" is refused several times before the row that
  // creates it, so a refusal must leave nothing behind; "g" then clashes with it because letter
  // case is ignored.
  struct Case {
    json body;
    int status;
  } cases[] = {
      {{{"name", "Bad Name"}}, 422},
      {{{"name", "WayTooLongAName16"}}, 422},
      {{{"name", "G"}, {"planets", 0}}, 422},
      {{{"name", "G"}, {"xmin", 30}}, 422},  // the default xmax is 20
      {{{"name", "G"}, {"speed", "fast"}}, 422},
      {{{"name", "G"}, {"schedule", {{"daily_at", "25:00"}}}}, 422},
      {{{"name", "G"}, {"planets", 100000}, {"xmin", -2}, {"xmax", 2}, {"ymin", -2}, {"ymax", 2}}, 422},  // the host's refusal
      {{{"name", "G"}}, 201},
      {{{"name", "g"}}, 409},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.dump());
    ApiClient::Answer a = sysop->post("/api/games", c.body);
    EXPECT_EQ(a.status, c.status) << a.body;
  }
  // Read from disk to check what was really written: the created game is listed, and the refused
  // duplicate left no entry.
  std::string list = read_file(data() + "/host/gamelist.data");
  EXPECT_NE(list.find("games/G/"), std::string::npos);
  EXPECT_EQ(list.find("games/g/"), std::string::npos);
}

TEST_F(ServerTest, JoinIsRefusedAsTheHostRefusesIt) {
  // Two seats, which ann and bob fill, so that cy finds the game full.
  create_game({{"max_players", 2}});
  ApiClient ann = player("ann"), bob = player("bob"), cy = player("cy");
  EXPECT_EQ(ann.post("/api/games/Orion/join", {{"empire", "Vega"}}).status, 201);
  EXPECT_EQ(ann.post("/api/games/Orion/join", {{"empire", "Other"}}).status, 409);  // already in
  // bob tries every row, so no refused name may use up his seat, or the last row couldn't give
  // 201. "VEGA" differs from ann's empire only in letter case, "SixteenBytesLong" is 16 bytes, and
  // the explicit length 5 keeps the zero byte that would otherwise end the string at "Nul".
  struct Case {
    std::string empire;
    int status;
  } cases[] = {{"VEGA", 422}, {"*", 422}, {" Lead", 422}, {"", 422}, {"SixteenBytesLong", 422},
               {std::string("Nul\0l", 5), 422}, {"Rigel", 201}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.empire);
    ApiClient::Answer a = bob.post("/api/games/Orion/join", {{"empire", c.empire}});
    EXPECT_EQ(a.status, c.status) << a.body;
    if (c.status == 422) {
      // A refusal must also tell the player why.
      EXPECT_FALSE(a.json.value("error", std::string()).empty());
    }
  }
  EXPECT_EQ(cy.post("/api/games/Orion/join", {{"empire", "Deneb"}}).status, 409);  // full
  EXPECT_EQ(ann.post("/api/games/Nowhere/join", {{"empire", "X"}}).status, 404);
}

TEST_F(ServerTest, TwoPlayersPlayATurnAndEachReadsOnlyTheirOwnReport) {
  create_game();
  ApiClient ann = player("ann"), bob = player("bob");
  ASSERT_EQ(ann.post("/api/games/Orion/join", {{"empire", "Vega"}}).status, 201);
  // The markup in this name is deliberate: it must travel through orders, reports and the map as
  // plain text.
  ASSERT_EQ(bob.post("/api/games/Orion/join", {{"empire", "<b>Rigel"}}).status, 201);

  ApiClient::Answer bad = ann.put_text("/api/games/Orion/orders", "planets Vega\nplanets \"<b>Rigel\"\nfrobnicate\n");
  ASSERT_EQ(bad.status, 422) << bad.body;
  ASSERT_EQ(bad.json["errors"].size(), 2u);
  EXPECT_EQ(bad.json["errors"][0]["line"], 2);
  EXPECT_EQ(bad.json["errors"][1]["line"], 3);
  ApiClient::Answer good = ann.put_text("/api/games/Orion/orders", "planets Vega\n");
  ASSERT_EQ(good.status, 200) << good.body;
  ASSERT_EQ(good.json["orders"].size(), 1u);
  EXPECT_EQ(good.json["orders"][0]["kind"], "planets");
  // A message is stored as an order: bob has sent no orders text, yet his list below holds one
  // "write". The quotes inside it must reach ann unchanged.
  ASSERT_EQ(bob.post("/api/games/Orion/messages", {{"to", "Vega"}, {"text", "hello \"neighbour\""}}).status, 201);
  ApiClient::Answer saved = bob.get("/api/games/Orion/orders");
  EXPECT_EQ(saved.json["orders"].size(), 1u);
  EXPECT_EQ(saved.json["orders"][0]["kind"], "write");

  ApiClient::Answer turn = sysop->post("/api/games/Orion/turn");
  ASSERT_EQ(turn.status, 200) << turn.body;
  EXPECT_EQ(turn.json["turn"], 1);

  ApiClient::Answer list = ann.get("/api/games/Orion/reports");
  EXPECT_EQ(list.json["turns"], json::array({1}));
  ApiClient::Answer mine = ann.get("/api/games/Orion/reports/1");
  ASSERT_EQ(mine.status, 200);
  EXPECT_EQ(mine.json["empire"], "Vega");
  // The records are searched by letter, since their position in the report isn't fixed here.
  bool joined = false, message = false;
  for (const json& r : mine.json["records"]) {
    if (r["letter"] == "J") joined = true;
    if (r["letter"] == "W") message = r["text"] == "hello \"neighbour\"";
    // Any record that names an empire must name ann's own.
    if (r.contains("empire_name")) {
      EXPECT_EQ(r["empire_name"], "Vega");
    }
  }
  EXPECT_TRUE(joined);
  EXPECT_TRUE(message);
  EXPECT_EQ(mine.json["text"].get<std::string>().find("Empire <b>Rigel"), std::string::npos);
  ApiClient::Answer theirs = bob.get("/api/games/Orion/reports/1");
  ASSERT_EQ(theirs.status, 200);
  EXPECT_EQ(theirs.json["text"].get<std::string>().find("Empire Vega"), std::string::npos);
  ApiClient::Answer map = ann.get("/api/games/Orion/reports/1/map.svg");
  EXPECT_EQ(map.status, 200);
  EXPECT_EQ(map.content_type, "image/svg+xml");
  EXPECT_NE(map.body.find("<svg"), std::string::npos);
  ApiClient::Answer bobs_map = bob.get("/api/games/Orion/reports/1/map.svg");
  EXPECT_NE(bobs_map.body.find("&lt;b&gt;Rigel"), std::string::npos);  // the name is text, not markup
  EXPECT_EQ(bobs_map.body.find("<b>"), std::string::npos);
  // Turn 2 hasn't been played, so its report doesn't exist yet.
  EXPECT_EQ(ann.get("/api/games/Orion/reports/2").status, 404);

  // After the turn: report.data gone, orders.data empty, the game moved on.
  EXPECT_FALSE(file_present(data() + "/games/Orion/report.data"));
  // Without orders the file is still eight bytes long, not zero.
  EXPECT_EQ(read_file(data() + "/games/Orion/orders.data").size(), 8u);
  ApiClient::Answer game = ann.get("/api/games/Orion");
  EXPECT_EQ(game.json["turn"], 1);
  EXPECT_EQ(game.json["state"], "running");
  EXPECT_EQ(game.json["my_empire"], "Vega");
  EXPECT_EQ(game.json["empires"].size(), 2u);
  ApiClient::Answer standings = ann.get("/api/games/Orion/standings");
  ASSERT_EQ(standings.status, 200) << standings.body;
  EXPECT_EQ(standings.json["empires"].size(), 2u);
  // The saved orders are used up by the turn, so ann starts the next one with an empty text.
  EXPECT_TRUE(ann.get("/api/games/Orion/orders").json["text"].get<std::string>().empty());

  // The second turn plays only what was saved for it.
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  // bob's message belonged to turn 1, so no W record may turn up in this report.
  ApiClient::Answer second = bob.get("/api/games/Orion/reports/2");
  ASSERT_EQ(second.status, 200);
  for (const json& r : second.json["records"]) EXPECT_NE(r["letter"], "W");

  // A resigned empire keeps its reports, and its mail password is gone.
  EXPECT_EQ(ann.get("/api/games/Orion/mail-password").json["password"].get<std::string>().size(), 16u);
  EXPECT_NE(ann.get("/api/games/Orion/mail-password").json["password"],
            bob.get("/api/games/Orion/mail-password").json["password"]);
  // Resigning is only noted here; the next turn carries it out. After that ann can still list
  // turns 1 to 3 but can't send orders, and the standings drop from two empires to one.
  ASSERT_EQ(ann.post("/api/games/Orion/resign").json["status"], "resigning");
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  EXPECT_EQ(ann.get("/api/games/Orion/reports").json["turns"], json::array({1, 2, 3}));
  EXPECT_EQ(ann.put_text("/api/games/Orion/orders", "planets Vega\n").status, 404);
  EXPECT_EQ(sysop->get("/api/games/Orion/standings").json["empires"].size(), 1u);
}

TEST_F(ServerTest, RollbackNeedsConfirmingAndTheTurnIsPlayedAgain) {
  create_game();
  ApiClient ann = player("ann");
  ASSERT_EQ(ann.post("/api/games/Orion/join", {{"empire", "Vega"}}).status, 201);
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  // A message to oneself leaves a W record in the report, which makes it possible to see below
  // whether turn 2 was replayed with its orders.
  ASSERT_EQ(ann.put_text("/api/games/Orion/orders", "write Vega Vega \"to myself\"\n").status, 200);
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  // Neither of these two calls may change anything: the sysop's lacks the confirmation, and ann's
  // has it but she isn't the sysop.
  EXPECT_EQ(sysop->post("/api/games/Orion/admin/rollback", {{"turn", 2}}).status, 422);
  EXPECT_EQ(ann.post("/api/games/Orion/admin/rollback", {{"turn", 2}, {"confirm", true}}).status, 403);
  ApiClient::Answer back = sysop->post("/api/games/Orion/admin/rollback", {{"turn", 2}, {"confirm", true}});
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.json["status"], 0) << back.json["output"];
  // Rolling back turn 2 undoes that turn, so the game stands at 1 again and the report for turn 2
  // is gone.
  EXPECT_EQ(sysop->get("/api/games/Orion").json["turn"], 1);
  EXPECT_EQ(ann.get("/api/games/Orion/reports").json["turns"], json::array({1}));
  // Turn 2 again, from the orders on record: the message once.
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  ApiClient::Answer again = ann.get("/api/games/Orion/reports/2");
  ASSERT_EQ(again.status, 200);
  // Nothing was sent again after the rollback, so the message can only come from the orders that
  // were kept. A count of 0 would mean they were lost, 2 that they were played twice.
  int messages = 0;
  for (const json& r : again.json["records"])
    if (r["letter"] == "W") ++messages;
  EXPECT_EQ(messages, 1);
  ApiClient::Answer history = sysop->get("/api/games/Orion/admin/history");
  EXPECT_EQ(history.status, 200);
  EXPECT_FALSE(history.json["events"].empty());
  ApiClient::Answer recover = sysop->post("/api/games/Orion/admin/recover");
  EXPECT_EQ(recover.json["status"], 0);
  // With no turn left half done, recovering succeeds and says so.
  EXPECT_NE(recover.json["output"].get<std::string>().find("nothing to recover"), std::string::npos);
}

TEST_F(ServerTest, ConcurrentSavesEachKeepTheirLastOrders) {
  create_game();
  // Filled completely before the first thread starts, because push_back may move the clients to
  // new memory while a thread is using one.
  std::vector<ApiClient> players;
  for (int i = 0; i < 12; ++i) {
    players.push_back(player("p" + std::to_string(i)));
    ASSERT_EQ(players.back().post("/api/games/Orion/join", {{"empire", "E" + std::to_string(i)}}).status, 201);
  }
  std::vector<std::thread> threads;
  // One counter per player, so each thread writes only to its own element and needs no lock. The
  // results are checked after the join.
  std::vector<int> failures(players.size());
  // The lambda copies i and takes the rest by reference, since i changes while the threads are
  // already running.
  for (size_t i = 0; i < players.size(); ++i)
    threads.emplace_back([&, i] {
      std::string e = "E" + std::to_string(i);
      for (int round = 0; round < 10; ++round) {
        // Player 3's first text, for example, is: write E3 E3 "round 0". Each round replaces the
        // one before.
        std::string text = "write " + e + " " + e + " \"round " + std::to_string(round) + "\"\n";
        if (players[i].put_text("/api/games/Orion/orders", text).status != 200) ++failures[i];
      }
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < players.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(failures[i], 0);
    ApiClient::Answer saved = players[i].get("/api/games/Orion/orders");
    // A thread sends its rounds one after another, so round 9 must be the one that stays, whatever
    // the other eleven players do meanwhile.
    EXPECT_NE(saved.json["text"].get<std::string>().find("\"round 9\""), std::string::npos) << saved.body;
  }
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  for (size_t i = 0; i < players.size(); ++i) {
    ApiClient::Answer r = players[i].get("/api/games/Orion/reports/1");
    int messages = 0;
    for (const json& rec : r.json["records"])
      if (rec["letter"] == "W") ++messages;
    // Ten saves but one message: a count above 1 would mean that earlier rounds, or other players'
    // orders, were played too.
    EXPECT_EQ(messages, 1) << r.body;
  }
}

TEST_F(ServerTest, CallersSeeOnlyWhatIsTheirs) {
  create_game();
  ApiClient ann = player("ann"), bob = player("bob");
  ApiClient anonymous(server->port());
  ASSERT_EQ(ann.post("/api/games/Orion/join", {{"empire", "Vega"}}).status, 201);
  // The turn is played so that a report exists; otherwise the refusals below would prove nothing.
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  EXPECT_EQ(anonymous.get("/api/games/Orion/reports/1").status, 401);
  // bob is logged in but has no empire here, so he gets 404 where a caller without a session gets
  // 401.
  EXPECT_EQ(bob.get("/api/games/Orion/reports/1").status, 404);
  EXPECT_EQ(bob.get("/api/games/Orion/orders").status, 404);
  EXPECT_EQ(bob.get("/api/games/Orion/mail-password").status, 404);
  EXPECT_EQ(anonymous.get("/api/games/Orion/orders").status, 401);
  EXPECT_EQ(anonymous.get("/api/games").status, 200);
  // The list of games is open to everyone, but the caller's own empire is null without a session.
  EXPECT_EQ(anonymous.get("/api/games").json["games"][0]["my_empire"], nullptr);
  EXPECT_EQ(anonymous.get("/api/me").status, 401);
}

TEST_F(ServerTest, InvalidUtf8InNamesAndMessagesNeverBreaksTheAnswers) {
  create_game();
  ApiClient ann = player("ann");
  // A body that is not valid UTF-8 JSON is refused whole.
  EXPECT_EQ(ann.raw("POST", "/api/games/Orion/join", "{\"empire\": \"Ve\xffga\"}", "application/json", true).status, 400);
  ASSERT_EQ(ann.post("/api/games/Orion/join", {{"empire", "Vega"}}).status, 201);
  // The doubled backslash sends the four characters \xff and not the byte itself, so the request
  // body is valid text and is accepted.
  ApiClient::Answer put = ann.put_text("/api/games/Orion/orders", "write Vega * \"bad \\xff byte\"\n");
  ASSERT_EQ(put.status, 200) << put.body;
  ASSERT_EQ(sysop->post("/api/games/Orion/turn").status, 200);
  ApiClient::Answer r = ann.get("/api/games/Orion/reports/1");
  ASSERT_EQ(r.status, 200);
  // The client's parser marks an answer that isn't valid JSON as discarded, and a raw invalid byte
  // in the body would cause that.
  EXPECT_FALSE(r.json.is_discarded());
  bool seen = false;
  for (const json& rec : r.json["records"])
    if (rec["letter"] == "W") seen = rec.contains("text_hex");
  EXPECT_TRUE(seen);
}

}  // namespace
