// A whole turn run by the built program with a write failing, or the process
// ending, at every write in turn (CORVANTH_FAULT_WRITE).  A turn whose game
// file could not be written never ends with status 0; no record that the turn
// keeps is lost; and after the operator's steps for a crashed run (remove the
// run lock and the half-written report) the next turn runs and leaves
// consistent tables.  Also: a pair whose index a cut-short pack removed is
// rebuilt by the next turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/exchange_text.h"
#include "support/game_files.h"
#include "support/game_fixture.h"
#include "support/table_check.h"

namespace {

using Files = std::map<std::string, std::string>;

// A game in the middle of play: three empires, one fleet of each in flight
// (far from arriving), one of them already deleted and waiting for the pack.
const std::vector<PlanetRow> kPlanets = {{"Mu", 0, 0, "Cyan", 15, 30, true},
                                          {"Tor", 6, 0, "Rust", 15, 20, true},
                                          {"Rho", 0, 6, "Vega", 15, 25, true},
                                          {"Alpha", 3, 3, "Rust", 4, 7, true},
                                          {"Kappa", -5, 2},
                                          {"Zeta", 2, -6},
                                          {"Nu", -3, -3},
                                          {"Omega", 5, 5}};
const std::vector<EmpireRow> kEmpires = {{"Cyan", "Mu"}, {"Rust", "Tor"}, {"Vega", "Rho"}};
const std::vector<FleetRow> kFleets = {{1, "Cyan", "Mu", "Tor", 5, 30},
                                        {2, "Rust", "Tor", "Mu", 4, 30},
                                        {3, "Vega", "Rho", "Tor", 2, 30, true}};

// The records every run of the turn keeps (Rust resigns; fleet 3 goes at the pack).
const std::map<std::string, std::vector<std::string>> kKept = {
    {"empire", {"Cyan", "Vega"}},
    {"planet", {"Mu", "Tor", "Rho", "Alpha", "Kappa", "Zeta", "Nu", "Omega"}},
    {"fleets", {"1"}}};

// A new fixture holding the game "Fault" with the tables and orders of `game`.
struct FaultGame {
  explicit FaultGame(const Files& game) {
    dir = host.add_game("fault", detail_text("Fault"));
    for (const auto& [name, bytes] : game) write_file(dir + name, bytes);
  }
  // `corvanth turn`, with the fault switch set to `fault` unless it is empty.
  ProgramRun turn(const std::string& fault = "") const {
    ProgramEnv env;
    if (!fault.empty()) env.set.push_back({"CORVANTH_FAULT_WRITE", fault});
    return run_wrapped(CORVANTH_BIN, {"-path", host.config(), "turn", "-game", "Fault"},
                       host.root(), env);
  }
  HostFixture host;
  std::string dir;
};

class TurnFaultTest : public ::testing::Test {
 protected:
  // The game before the turn, with these orders.
  static Files make_start(const std::vector<order>& orders) {
    HostFixture maker;
    std::string dir = maker.add_game("fault", detail_text("Fault"));
    make_game_files(dir, kPlanets, kEmpires, kFleets);
    write_orders(dir, orders);
    return maker.game_contents("fault");
  }
  // The game after a turn without a fault.
  static Files clean_turn(const Files& start, long* log_lines_out = nullptr) {
    FaultGame clean(start);
    ProgramRun run = clean.turn();
    EXPECT_EQ(run.status, 0) << run.out;
    if (log_lines_out != nullptr) *log_lines_out = log_lines(clean);
    return clean.host.game_contents("fault");
  }

  void SetUp() override {
    namespace o = make_order;
    orders_ = {o::join(7, "Nova"),
               o::join(8, "cyan"),
               o::resign("Rust"),
               o::write("Cyan", "*", std::string(300, 'x')),
               o::write("Vega", "Cyan", "hi"),
               o::planets("Cyan"),
               o::fleets("Cyan"),
               o::map("Cyan", "Mu"),
               o::send("Cyan", "Mu", "Alpha", 3)};
    start_ = make_start(orders_);
    after_ = clean_turn(start_, &log_lines_);
  }

  static long log_lines(const FaultGame& g) {
    std::string log = read_file(g.host.log_file());
    return std::count(log.begin(), log.end(), '\n');
  }

  // Every record the turn keeps is still in its data file or its scratch file.
  static void expect_nothing_lost(const std::string& dir, const std::string& what) {
    for (const auto& [table, kept] : kKept) {
      std::vector<std::string> keys = table_keys(read_file(dir + table + ".data"), table, true);
      std::vector<std::string> temp = table_keys(read_file(dir + table + ".temp"), table, true);
      keys.insert(keys.end(), temp.begin(), temp.end());
      for (const std::string& k : kept) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end())
            << what << ": " << table << " record " << k << " lost";
      }
    }
  }

  // The operator's steps after a run that failed or crashed, then the next
  // turn: it runs, and leaves every pair consistent and no scratch file.
  static void expect_recovers(const FaultGame& g, const std::string& what) {
    std::remove((g.host.config() + "corvanth.sem").c_str());  // a crashed run leaves its lock
    std::remove((g.dir + "report.data").c_str());             // delivered by the front end
    ProgramRun next = g.turn();
    ASSERT_EQ(next.status, 0) << what << ": the next turn fails\n" << next.out;
    for (const std::string& table : kTableNames) {
      EXPECT_EQ(table_problem(g.dir, table, table != "planet"), "") << what;
      EXPECT_FALSE(file_present(g.dir + table + ".temp")) << what;
    }
  }

  // Under a wrapper such as valgrind every run is slow: try every 16th write only.
  static long step() {
    const char* w = std::getenv("CORVANTH_TEST_WRAPPER");
    return w != nullptr && *w != '\0' ? 16 : 1;
  }

  std::vector<order> orders_;  // the turn's orders
  Files start_;                // the game before the turn
  Files after_;                // the game after the turn without a fault
  long log_lines_ = 0;         // lines that turn wrote to the log
};

TEST_F(TurnFaultTest, FailingWriteNeverEndsWithSuccess) {
  long n = 1;
  for (;; n += step()) {
    FaultGame g(start_);
    ProgramRun run = g.turn(std::to_string(n));
    std::string what = "write " + std::to_string(n) + " failing";
    Files now = g.host.game_contents("fault");
    if (run.status == 0) {
      // Only a run whose every game file write went through may succeed: one
      // whose failed write was a log line, or one with fewer writes than n.
      EXPECT_EQ(now, after_) << what << ": a failure reported as success\n" << run.out;
      if (log_lines(g) == log_lines_) break;  // the log is whole too: no write failed
      continue;
    }
    expect_nothing_lost(g.dir, what);
    expect_recovers(g, what);
  }
  EXPECT_GT(n, 50) << "the turn's writes were counted";
}

TEST_F(TurnFaultTest, CrashAtAnyWriteLosesNoRecordAndTheGameGoesOn) {
  long n = 1;
  for (;; n += step()) {
    FaultGame g(start_);
    ProgramRun run = g.turn(std::to_string(n) + ":exit");
    std::string what = "crash at write " + std::to_string(n);
    if (run.status != 99) {
      ASSERT_EQ(run.status, 0) << what << "\n" << run.out;
      EXPECT_EQ(g.host.game_contents("fault"), after_);
      break;
    }
    expect_nothing_lost(g.dir, what);
    // Until the operator removes the lock of the crashed run, no run starts.
    EXPECT_EQ(g.turn().status, 5) << what;
    expect_recovers(g, what);
  }
  EXPECT_GT(n, 50) << "the turn's writes were counted";
}

TEST_F(TurnFaultTest, FullDiskIsReportedAndNotPassedOffAsSuccess) {
  // No file may grow past 512 bytes: the game's tables fit, but this turn's
  // report does not (nor does the log, whose failures the run goes on after).
  // The report is written as the orders are carried out, so that phase fails.
  FaultGame g(start_);
  std::string command = "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"";
  ProgramRun run = run_program(
      "/bin/sh", {"-c", command, CORVANTH_BIN, "-path", g.host.config(), "turn", "-game", "Fault"},
      g.host.root());
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(run.out.find("Bad return code 3 from phase_orders"), std::string::npos) << run.out;
  expect_nothing_lost(g.dir, "full disk");
  expect_recovers(g, "full disk");
}

TEST_F(TurnFaultTest, MissingIndexLeftByACutShortPackIsRebuilt) {
  // The rebuilding pack drops the fleet still marked deleted before the turn
  // can count it for a new fleet's number: no send here.
  orders_.pop_back();
  Files start = make_start(orders_);
  Files after = clean_turn(start);
  for (const std::string& table : kTableNames) {
    SCOPED_TRACE(table);
    FaultGame g(start);
    std::remove((g.dir + table + ".index").c_str());
    ProgramRun run = g.turn();
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(g.host.game_contents("fault"), after);
    // The operator learns of it: one warning in the log naming the index.
    const std::string warning = "Index file " + g.dir + table + ".index was missing: rebuilt from the data file";
    std::vector<LogRun> runs = parse_log(read_file(g.host.log_file()));
    ASSERT_FALSE(runs.empty());
    std::vector<std::string> warnings;
    for (const LogLine& line : runs.back().lines) {
      if (line.prefix == '?') warnings.push_back(line.text);
    }
    EXPECT_EQ(warnings, std::vector<std::string>{warning});
    EXPECT_EQ(run.out.find(warning), std::string::npos) << "the console stays as it was";
  }
}

}  // namespace
