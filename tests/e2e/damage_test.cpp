// Damage and failures that playing again cannot cure, through the built
// programs: every kind of damage that check names is refused by the turn,
// which changes nothing; repair mends it, and the game is then byte for byte
// its undamaged twin and plays the next turn as the twin does.  A send whose
// fleet number wraps onto a live fleet is refused, not a failure; a lock no
// run holds says so and recover mends it; a failed turn leaves no report.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "record_support.h"
#include "support/exchange_text.h"
#include "support/game_files.h"
#include "util/coding.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Every file under `dir`, with its bytes, history/ included.
Files tree(const std::string& dir) {
  Files out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    out[rel] = e.is_directory() ? "(directory)" : read_file(e.path().string());
  }
  return out;
}

// The clock every run of a game here reads, so that twins play alike.
constexpr const char* kTime = "1700000000";

// A game "Dmg" played two turns: four empires joined, then fleets sent,
// lists asked for; the reports delivered.  Games made so are byte for byte
// alike (their runs read the same clock).
struct Game {
  Game() {
    dir = host.add_game("dmg", detail_text("Dmg", {"planets 30", "maxdist 60"}));
    EXPECT_EQ(run({"create", "-game", "Dmg"}).status, 0);
    namespace o = make_order;
    std::vector<order> joins;
    for (int i = 0; i < 4; ++i) joins.push_back(o::join(i + 1, "E" + std::to_string(i)));
    play(joins);
    std::vector<std::string> homes;
    for (const PlanetRow& p : planets_in(dir)) {
      if (!p.owner.empty()) homes.push_back(p.name);
    }
    std::vector<order> sends;
    for (std::size_t i = 0; i < homes.size(); ++i) {
      std::string owner;
      for (const PlanetRow& p : planets_in(dir)) {
        if (p.name == homes[i]) owner = p.owner;
      }
      sends.push_back(o::send(owner, homes[i], homes[(i + 1) % homes.size()], 4));
      sends.push_back(o::planets(owner));
    }
    play(sends);
  }
  ProgramRun run(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"-path", host.config()};
    all.insert(all.end(), args.begin(), args.end());
    ProgramEnv env;
    env.set = {{"CORVANTH_TEST_TIME", kTime}};
    return run_program(CORVANTH_FIXED_CLOCK_BIN, all, host.root(), env);
  }
  ProgramRun turn() const { return run({"turn", "-game", "Dmg"}); }
  ProgramRun admin(std::vector<std::string> args) const {
    args.insert(args.end(), {"-game", "Dmg"});
    return run_admin(host, args);
  }
  // One turn with `orders` as the front end gives them; the report taken away.
  void play(const std::vector<order>& orders) const {
    std::remove((dir + "orders.data").c_str());
    write_orders(dir, orders);
    ProgramRun r = turn();
    EXPECT_EQ(r.status, 0) << r.out;
    std::remove((dir + "report.data").c_str());
  }
  // The game's own files (not history/).
  Files files() const { return host.game_contents("dmg"); }
  HostFixture host;
  std::string dir;
};

struct Layout {
  const char* table;
  std::size_t record;
  std::size_t entry;
};
constexpr Layout kEmpire{"empire", 33, 20}, kPlanet{"planet", 44, 20}, kFleets{"fleets", 59, 8};

std::string entry_of(const std::string& b, const Layout& l, std::size_t i) {
  return b.substr(8 + i * l.entry, l.entry);
}

struct Damage {
  const char* what;
  Layout layout;
  bool index;  // the index file is spoilt, else the data file
  std::function<void(std::string&, const Layout&)> spoil;
};

const std::vector<Damage> kDamages = {
    {"a data file torn", kPlanet, false,
     [](std::string& b, const Layout& l) { b += b.substr(8, l.record / 2); }},
    {"a data file truncated", kPlanet, false, [](std::string& b, const Layout&) { b.resize(100); }},
    {"a data file cut at a record's end", kFleets, false,
     [](std::string& b, const Layout& l) { b.resize(b.size() - l.record); }},
    {"a record's key overwritten", kEmpire, false,
     [](std::string& b, const Layout&) { b.replace(8 + 1, 4, "Zzz", 4); }},
    {"a record overwritten with zeros", kFleets, false,
     [](std::string& b, const Layout& l) { b.replace(8, l.record, std::string(l.record, '\0')); }},
    {"an index out of order", kPlanet, true,
     [](std::string& b, const Layout& l) {
       std::string a = entry_of(b, l, 2);
       b.replace(8 + 2 * l.entry, l.entry, entry_of(b, l, 5));
       b.replace(8 + 5 * l.entry, l.entry, a);
     }},
    {"an index entry doubled", kEmpire, true,
     [](std::string& b, const Layout& l) { b.insert(8 + l.entry, entry_of(b, l, 1)); }},
    {"an index entry lost", kFleets, true,
     [](std::string& b, const Layout& l) { b.erase(8 + l.entry, l.entry); }},
    {"an index entry pointing elsewhere", kPlanet, true,
     [](std::string& b, const Layout& l) {
       b.replace(8 + 3 * l.entry, 4, entry_of(b, l, 4).substr(0, 4));
     }},
    {"an index torn", kEmpire, true, [](std::string& b, const Layout&) { b.resize(b.size() - 5); }},
};

// A data file lost beside its index: the turn cannot open it (status 3) and
// names repair, which makes it again as the latest turn left it.
TEST(DamageTest, LostDataFileIsMadeAgainByRepair) {
  Game g;
  const Files before = g.files();
  std::remove((g.dir + "fleets.data").c_str());
  ProgramRun refused = g.turn();
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.out.find("! Game \"Dmg\" not played, nothing changed: run corvanth-admin "
                             "repair -game Dmg\n"),
            std::string::npos)
      << refused.out;
  ProgramRun repair = g.admin({"repair"});
  ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
  EXPECT_EQ(g.files(), before);
  EXPECT_EQ(g.turn().status, 0);
}

// For each kind of damage: the turn refuses it with status 12 naming the
// file and repair, and changes nothing; check names it; repair mends it, so
// that the game is its undamaged twin again; the next turn then plays as the
// twin's does.
TEST(DamageTest, EveryKindOfDamageIsRefusedThenRepairedToTheUndamagedGame) {
  Game twin;
  const Files twin_before = twin.files();
  ASSERT_EQ(twin.turn().status, 0);
  const Files twin_after = twin.files();
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    Game g;
    ASSERT_EQ(g.files(), twin_before) << "twins play alike";
    const std::string file = g.dir + d.layout.table + (d.index ? ".index" : ".data");
    std::string bytes = read_file(file);
    d.spoil(bytes, d.layout);
    write_file(file, bytes);

    const Files damaged = tree(g.dir);
    ProgramRun refused = g.turn();
    EXPECT_EQ(refused.status, 12) << refused.out;
    EXPECT_NE(refused.out.find(" is damaged at offset "), std::string::npos) << refused.out;
    EXPECT_NE(refused.out.find("! Game \"Dmg\" not played, nothing changed: run corvanth-admin "
                               "repair -game Dmg\n"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(tree(g.dir), damaged) << "the refused turn changed a file";

    EXPECT_EQ(g.admin({"check"}).status, 1);
    ProgramRun repair = g.admin({"repair"});
    ASSERT_EQ(repair.status, 0) << repair.out << repair.err;
    EXPECT_NE(repair.out.find(d.layout.table), std::string::npos) << repair.out;
    EXPECT_EQ(g.files(), twin_before) << repair.out;
    EXPECT_EQ(g.admin({"check"}).status, 0);

    ProgramRun next = g.turn();
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(g.files(), twin_after);
  }
}

// A damaged data file of a game whose latest record does not match its
// manifest: nothing on record can mend it, repair says so and what the
// operator needs, and changes nothing.
TEST(DamageTest, RepairWithoutASoundRecordSaysWhatIsNeededAndChangesNothing) {
  Game g;
  write_file(g.dir + "planet.data", read_file(g.dir + "planet.data").substr(0, 100));
  const std::string orders = g.dir + "history/0002/orders.data";
  fs::permissions(orders, fs::perms::owner_write, fs::perm_options::add);
  write_file(orders, read_file(orders) + "x");
  const Files before = tree(g.dir);
  ProgramRun repair = g.admin({"repair"});
  EXPECT_EQ(repair.status, 4);
  EXPECT_NE(repair.err.find("orders.data"), std::string::npos) << repair.err;
  EXPECT_NE(repair.err.find("cannot make it again (see above): put the table files back from a "
                            "backup"),
            std::string::npos)
      << repair.err;
  EXPECT_EQ(tree(g.dir), before);
}

// A send whose new number (one above the greatest, wrapped around) is a live
// fleet's: playing the turn again would meet the same fleet, so the order is
// refused with a warning and the turn finishes; the next turn plays.
TEST(DamageTest, SendWhoseFleetNumberWrapsOntoALiveFleetIsRefusedAndTheTurnFinishes) {
  HostFixture host;
  std::string dir = host.add_game("wrap", detail_text("Wrap", {"nomovement", "noproduction"}));
  make_game_files(dir, {{"Home", 0, 0, "Vega", 10, 20, true}, {"Far", 3, 3}, {"Near", 1, 1}},
                  {{"Vega", "Home"}},
                  {{INT32_MIN, "Vega", "Home", "Far", 2, 9}, {INT32_MAX, "Vega", "Home", "Far", 2, 9}});
  write_orders(dir, {make_order::send("Vega", "Home", "Near", 5), make_order::planets("Vega")});
  ProgramRun run = host.run({"turn", "-game", "Wrap"});
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string warning =
      "Send order of Vega from Home refused: the next fleet number -2147483648 is still in use";
  EXPECT_NE(run.out.find("? " + warning + "\n"), std::string::npos) << run.out;
  EXPECT_NE(read_file(host.log_file()).find(warning), std::string::npos);
  std::vector<PlanetRow> planets = planets_in(dir);
  ASSERT_FALSE(planets.empty());
  EXPECT_EQ(planets_in(dir)[0].ships, 20) << "no ship left Home";
  EXPECT_EQ(fleets_in(dir).size(), 2u);
  std::remove((dir + "report.data").c_str());
  EXPECT_EQ(run_admin(host, {"check", "-game", "Wrap"}).status, 0);
  ProgramRun next = host.run({"turn", "-game", "Wrap"});
  EXPECT_EQ(next.status, 0) << next.out;
}

// A lock file that no run holds: a run that ended left it.  The turn says so
// with status 13, naming recover; status shows it; recover takes it away and
// the turn plays.
TEST(DamageTest, LockLeftByARunThatEndedIsToldAndRecoverMendsIt) {
  Game g;
  // A turn that stopped dead inside its close, as a kill -9 stops it.
  ProgramEnv env;
  env.set = {{"CORVANTH_FAULT_CALL", "60:exit"}};
  ProgramRun crash = run_program(CORVANTH_FAULTY_BIN, {"-path", g.host.config(), "turn", "-game", "Dmg"},
                                 g.host.root(), env);
  ASSERT_EQ(crash.status, 99);
  ASSERT_TRUE(file_present(g.host.config() + "corvanth.sem"));
  const Files before = tree(g.dir);
  ProgramRun dead = g.turn();
  EXPECT_EQ(dead.status, 13);
  EXPECT_NE(dead.out.find("! Lock " + g.host.config() +
                          "corvanth.sem left by a run that ended: run corvanth-admin recover -game Dmg\n"),
            std::string::npos)
      << dead.out;
  EXPECT_EQ(tree(g.dir), before);
  ProgramRun status = g.admin({"status"});
  EXPECT_NE(status.out.find("was left by a run that ended"), std::string::npos) << status.out;
  ProgramRun recover = g.admin({"recover"});
  EXPECT_EQ(recover.status, 0) << recover.out << recover.err;
  EXPECT_FALSE(file_present(g.host.config() + "corvanth.sem"));
  EXPECT_EQ(g.admin({"status"}).out.find("run lock"), std::string::npos);
  EXPECT_EQ(g.admin({"check"}).status, 0);
  std::remove((g.dir + "report.data").c_str());
  EXPECT_EQ(g.turn().status, 0);
}

// A turn that fails at any of its calls from its closes on (a table, the
// report or the record that cannot be written) and ends unfinished leaves no
// report behind under either name; recover then plays it.
TEST(DamageTest, FailedTurnLeavesNoReport) {
  int failures = 0;
  for (int n = 60; n <= 400; n += 10) {
    SCOPED_TRACE(n);
    Game g;
    ProgramEnv env;
    env.set = {{"CORVANTH_FAULT_CALL", std::to_string(n)}, {"CORVANTH_FAULT_COUNT", "1"}};
    ProgramRun run = run_program(CORVANTH_FAULTY_BIN, {"-path", g.host.config(), "turn", "-game", "Dmg"},
                                 g.host.root(), env);
    if (run.out.find("did not finish: run corvanth-admin recover -game Dmg") == std::string::npos) continue;
    if (record_of(g.dir, 3).finished) continue;  // its report is on record, to be put in place
    ++failures;
    EXPECT_NE(run.status, 0);
    EXPECT_FALSE(file_present(g.dir + "report.temp")) << run.out;
    EXPECT_FALSE(file_present(g.dir + "report.data")) << run.out;
    EXPECT_EQ(g.admin({"recover"}).status, 0);
    EXPECT_TRUE(file_present(g.dir + "report.data"));
  }
  EXPECT_GT(failures, 2);
}

}  // namespace
