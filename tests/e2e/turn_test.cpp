// End-to-end tests of the turn command: the built program run on games made
// in scratch directories, with its exact console output, its exit status and
// the game files it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/game_files.h"
#include "support/game_fixture.h"

namespace {

using ::testing::ElementsAre;

const std::vector<const char*> kTableFiles = {"empire.data",  "empire.index", "planet.data",
                                              "planet.index", "fleets.data",  "fleets.index"};

// The bytes of every table file of the game in `dir` ("-" for a missing one).
std::vector<std::string> table_files(const std::string& dir) {
  std::vector<std::string> out;
  for (const char* f : kTableFiles) out.push_back(file_present(dir + f) ? read_file(dir + f) : "-");
  return out;
}

// The line of a table file opened by the turn.
std::string opened_line(const std::string& dir, const char* file) {
  return "- File " + dir + file + " opened successfully\n";
}

// The phases of the rules that run before and after the orders are switched
// off unless a test wants them.
const std::vector<std::string> kOrdersOnly = {"nomovement", "noproduction", "novictory"};

const std::vector<PlanetRow> kPlanets = {
    {"Mu", 3, 4, "Cyan", 15, 30, true}, {"Alpha", 10, 10}, {"Kappa", -20, 5}, {"Zeta", 0, 0}};
// A resigned empire and an arrived fleet still waiting for the end-of-turn pack.
const std::vector<EmpireRow> kEmpires = {{"Cyan", "Mu"}, {"Gone", "Zeta", true}};
const std::vector<FleetRow> kFleets = {{1, "Cyan", "Mu", "Alpha", 5, 7},
                                        {2, "Cyan", "Mu", "Kappa", 5, 23, true}};

class TurnTest : public ::testing::Test {
 protected:
  // The game "Orion" in games/orion/ with its tables made and `lines` in its
  // detail file.
  void add_game(const std::vector<std::string>& lines = kOrdersOnly) {
    game_ = host_.add_game("orion", detail_text("Orion", lines));
    make_game_files(game_, kPlanets, kEmpires, kFleets);
  }
  ProgramRun turn() { return host_.run({"turn", "-game", "Orion"}); }

  // The lines of a turn up to the opened tables.
  std::string opened() const {
    std::string out = host_.load_transcript("Running turn processing module", game_);
    for (const char* f : {"empire.data", "planet.data", "fleets.data"}) {
      out += opened_line(game_, f);
    }
    return out;
  }
  std::vector<std::string> tables() const { return table_files(game_); }

  HostFixture host_;
  std::string game_;
};

TEST_F(TurnTest, LeftOverReportStopsTheTurnWithTablesUntouched) {
  add_game();
  write_file(game_ + "report.data", "not yet delivered");
  std::vector<std::string> before = tables();
  ProgramRun run = turn();
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, opened() + "! File " + game_ + "report.data already exists\n");
  EXPECT_EQ(tables(), before);  // not packed either: the deleted records are still there
  EXPECT_EQ(read_file(game_ + "report.data"), "not yet delivered");
}

// A report file that cannot be made (its name is a link into a missing
// directory) stops the turn after the three tables were opened, and closes
// them again unpacked.
TEST_F(TurnTest, ReportFileThatCannotBeCreatedStopsTheTurn) {
  add_game();
  ASSERT_EQ(symlink((host_.root() + "/none/report.data").c_str(), (game_ + "report.data").c_str()),
            0);
  std::vector<std::string> before = tables();
  ProgramRun run = turn();
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, opened() + "! Cannot create file " + game_ + "report.data\n");
  EXPECT_EQ(tables(), before);
  EXPECT_FALSE(file_present(host_.root() + "/none"));
}

// The files opened before the failing one are reported and closed again; no
// report file is made and no table changes.
TEST_F(TurnTest, GameFileThatCannotBeOpenedStopsTheTurn) {
  struct Case {
    const char* what;
    std::vector<const char*> removed;
    const char* foreign;  // a file given the empire file's bytes
    int status;
    int opened;  // tables reported open before the failure
    std::string message;
  };
  const std::vector<Case> cases = {
      {"never created", kTableFiles, nullptr, 3, 0, "Cannot open file %sempire.data"},
      {"fleet pair missing",
       {"fleets.data", "fleets.index"},
       nullptr,
       3,
       2,
       "Cannot open file %sfleets.data"},
      {"planet file of another table", {}, "planet.data", 4, 1, "Bad header in file %splanet.data"},
      {"planet data file lost", {"planet.data"}, nullptr, 3, 1, "Cannot open file %splanet.data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture host;
    std::string game = host.add_game("orion", detail_text("Orion", kOrdersOnly));
    make_game_files(game, kPlanets, kEmpires, kFleets);
    for (const char* f : c.removed) std::remove((game + f).c_str());
    if (c.foreign != nullptr) write_file(game + c.foreign, read_file(game + "empire.data"));
    std::vector<std::string> before = table_files(game);

    ProgramRun run = host.run({"turn", "-game", "Orion"});
    EXPECT_EQ(run.status, c.status);
    std::string expected = host.load_transcript("Running turn processing module", game);
    const char* names[] = {"empire.data", "planet.data"};
    for (int i = 0; i < c.opened; ++i) expected += opened_line(game, names[i]);
    std::string message = c.message;
    message.replace(message.find("%s"), 2, game);
    // A table with a wrong header, or a data file lost beside its index, is
    // damage that repair mends.
    if (c.status == 4 || c.removed.size() == 1) message += "\n! Game \"Orion\" not played, nothing changed: run corvanth-admin repair -game Orion";
    EXPECT_EQ(run.out, expected + "! " + message + "\n");
    EXPECT_EQ(table_files(game), before);
    EXPECT_FALSE(file_present(game + "report.data"));
  }
}

// A table whose index is out of order or does not match its data file is
// refused before anything changes: the turn names the file and its first
// damage, and the command that mends it, on the console and in the log.
TEST_F(TurnTest, DamagedTableIsRefusedWithItsFirstDamage) {
  struct Case {
    const char* what;
    const char* file;
    std::string (*spoil)(const std::string& bytes);
    int opened;  // tables reported open before the damaged one
    const char* damaged_file;  // the file the turn names, its offset and the damage
    long offset;
    const char* damage;
  };
  const std::vector<Case> cases = {
      {"entries swapped", "planet.index",
       [](const std::string& b) { return b.substr(0, 8) + b.substr(28, 20) + b.substr(8, 20) + b.substr(48); },
       1, "planet.index", 28, "entry 1 (key \"Alpha\") is out of order: it follows the key \"Kappa\""},
      {"a key that is not its record's", "fleets.index",
       [](const std::string& b) { return b.substr(0, 12) + std::string("\x09\0\0\0", 4) + b.substr(16); },
       2, "fleets.index", 8, "entry 0 (key 9) points at the record at offset 8, whose key is 1"},
      {"an entry without a record", "empire.index",
       [](const std::string& b) { return b + b.substr(b.size() - 20, 20); },
       0, "empire.index", 48, "entry 2 (key \"Gone\") is a second entry for the record at offset 41 (the first is entry 1)"},
      {"ending inside an entry", "empire.index",
       [](const std::string& b) { return b.substr(0, b.size() - 3); },
       0, "empire.index", 28, "ends inside an entry: 17 bytes of a 20-byte entry"},
      {"a data file cut short", "planet.data",
       [](const std::string& b) { return b.substr(0, 100); },
       1, "planet.data", 96, "ends inside a record: 4 bytes of a 44-byte record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostFixture host;
    std::string game = host.add_game("orion", detail_text("Orion", kOrdersOnly));
    make_game_files(game, kPlanets, kEmpires, kFleets);
    write_file(game + c.file, c.spoil(read_file(game + c.file)));
    std::vector<std::string> before = table_files(game);
    ProgramRun run = host.run({"turn", "-game", "Orion"});
    EXPECT_EQ(run.status, 12) << run.out;
    std::string expected = host.load_transcript("Running turn processing module", game);
    const char* names[] = {"empire.data", "planet.data"};
    for (int i = 0; i < c.opened; ++i) expected += opened_line(game, names[i]);
    const std::string damaged =
        "Table file " + game + c.damaged_file + " is damaged at offset " + std::to_string(c.offset) + ":";
    const std::string refused =
        "Game \"Orion\" not played, nothing changed: run corvanth-admin repair -game Orion";
    EXPECT_EQ(run.out, expected + "! " + damaged + "\n! " + c.damage + "\n! " + refused + "\n");
    EXPECT_EQ(table_files(game), before);
    EXPECT_FALSE(file_present(game + "report.data"));
    EXPECT_FALSE(file_present(game + "report.temp"));
    std::vector<LogRun> runs = parse_log(read_file(host.log_file()));
    ASSERT_FALSE(runs.empty());
    std::vector<std::string> errors;
    for (const LogLine& line : runs.back().lines) {
      if (line.prefix == '!') errors.push_back(line.text);
    }
    EXPECT_EQ(errors, (std::vector<std::string>{damaged, std::string(c.damage), refused}));
  }
}

TEST_F(TurnTest, WithEveryPhaseOffTheTurnOnlyWritesAnEmptyReportAndPacks) {
  add_game({"nomovement", "noorders", "noproduction", "novictory"});
  write_orders(game_, {make_order::join(1, "Aurora")});
  std::string orders = read_file(game_ + "orders.data");
  ProgramRun run = turn();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, opened() + kFinished);
  EXPECT_EQ(read_file(game_ + "report.data"), kReportMagic);
  EXPECT_EQ(read_file(game_ + "orders.data"), orders);  // unread, still there for the next turn
  EXPECT_EQ(planets_in(game_), kPlanets);
  EXPECT_THAT(empires_in(game_), ElementsAre(kEmpires[0]));
  EXPECT_THAT(fleets_in(game_), ElementsAre(kFleets[0]));
}

TEST_F(TurnTest, TurnWithOrdersShowsEveryStepAndLeavesTheOrdersFile) {
  add_game();
  write_orders(game_, {make_order::join(21, "Aurora"), make_order::join(22, "Borealis"),
                       make_order::map("Aurora", "alpha"), make_order::write("Borealis", "*", "hi"),
                       make_order::resign("cyan"), make_order::fleets("Cyan")});
  std::string orders = read_file(game_ + "orders.data");

  ProgramRun run = turn();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, opened() + processing_line("join") + processing_line("join") +
                         processing_line("map") + processing_line("write") +
                         processing_line("resign") + processing_line("fleets") + kOrdersProcessed +
                         kFinished);
  EXPECT_EQ(read_file(game_ + "orders.data"), orders);
  // "Gone", resigned in an earlier turn but not yet packed, hears the broadcast too.
  EXPECT_THAT(report_lines(game_),
              ElementsAre("J 21 Alpha", "P Aurora: Alpha(10,10) 15/30",
                          "M Aurora @Alpha: Alpha(10,10), Mu(3,4)", "J 22 Kappa",
                          "P Borealis: Kappa(-20,5) 15/30", "M Borealis @Kappa: Kappa(-20,5)",
                          "M Aurora @alpha: Alpha(10,10), Mu(3,4)", "W Aurora from Borealis: hi",
                          "W Borealis from Borealis: hi", "W Cyan from Borealis: hi",
                          "W Gone from Borealis: hi", "F Cyan:"));

  // The pack took away the resigned empires and the deleted fleets.
  EXPECT_THAT(empires_in(game_),
              ElementsAre(EmpireRow{"Aurora", "Alpha"}, EmpireRow{"Borealis", "Kappa"}));
  EXPECT_THAT(fleets_in(game_), ::testing::IsEmpty());
  std::vector<PlanetRow> planets = kPlanets;
  planets[0].owner = "";
  planets[1] = {"Alpha", 10, 10, "Aurora", 15, 30, true};
  planets[2] = {"Kappa", -20, 5, "Borealis", 15, 30, true};
  EXPECT_EQ(planets_in(game_), planets);

  // The same orders in the next turn meet the empires they made.
  std::remove((game_ + "report.data").c_str());
  EXPECT_EQ(turn().status, 0);
  std::vector<std::string> next = report_lines(game_);
  ASSERT_GE(next.size(), 2u);
  EXPECT_EQ(next[0], "j 21 D");
  EXPECT_EQ(next[1], "j 22 D");
}

TEST_F(TurnTest, BadSwitchTouchesNoGame) {
  add_game();
  std::vector<std::string> before = tables();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"turn", "create"},
                                               {"turn", "-Game", "Orion"},
                                               {"turn", "-game"}}) {
    ProgramRun run = host_.run(args);
    EXPECT_EQ(run.status, 10);
    EXPECT_EQ(run.out, kBanner + kCommandError);
  }
  EXPECT_EQ(tables(), before);
  EXPECT_FALSE(file_present(game_ + "report.data"));
}

}  // namespace
