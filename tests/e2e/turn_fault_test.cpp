// A whole turn run by the test-built program corvanth_faulty with the fault
// switch striking at every call that changes a file in turn (a write-back,
// a sync, a rename, a remove, a create), once failing that call, once ending
// the process there (a crash), once with the disk full from there on; also a
// turn on a disk too small for its report.  A turn that hit a fault never
// ends with status 0 unless it came out whole; the next turn refuses to start
// and changes nothing; and after `corvanth-admin recover` every game file and
// report.data are byte for byte those of the same turn run uninterrupted with
// the same seed.  Also: a pair whose index a cut-short pack removed is rebuilt
// by the next turn.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/exchange_text.h"
#include "support/game_files.h"
#include "support/game_fixture.h"
#include "support/table_check.h"
#include "record_support.h"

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

// Fleets that arrive in the turn: a battle at Tor, a conquest of Alpha, a
// scout at Kappa, a reinforcement of Rho.
const std::vector<FleetRow> kArriving = {{4, "Vega", "Rho", "Tor", 12, 1},
                                          {5, "Vega", "Rho", "Alpha", 25, 3},
                                          {6, "Cyan", "Mu", "Kappa", 1, 2},
                                          {7, "Vega", "Tor", "Rho", 3, 4}};

// A new fixture holding the game "Fault" with the tables and orders of `game`.
struct FaultGame {
  explicit FaultGame(const Files& game) {
    dir = host.add_game("fault", detail_text("Fault"));
    for (const auto& [name, bytes] : game) write_file(dir + name, bytes);
  }
  // `corvanth turn`, or corvanth_faulty's with `env` set.
  ProgramRun turn(const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    ProgramEnv e;
    e.set = env;
    return run_wrapped(env.empty() ? CORVANTH_BIN : CORVANTH_FAULTY_BIN,
                       {"-path", host.config(), "turn", "-game", "Fault"}, host.root(), e);
  }
  ProgramRun recover() const { return run_admin(host, {"recover", "-game", "Fault"}); }
  Files files() const { return host.game_contents("fault"); }
  HostFixture host;
  std::string dir;
};

class TurnFaultTest : public ::testing::Test {
 protected:
  // The game before the turn, with these orders and fleets.
  static Files make_start(const std::vector<order>& orders, const std::vector<FleetRow>& fleets) {
    HostFixture maker;
    std::string dir = maker.add_game("fault", detail_text("Fault"));
    make_game_files(dir, kPlanets, kEmpires, fleets);
    write_orders(dir, orders);
    return maker.game_contents("fault");
  }
  // The game after a turn without a fault (the program's, with the clock's seed).
  static Files clean_turn(const Files& start) {
    FaultGame clean(start);
    ProgramRun run = clean.turn();
    EXPECT_EQ(run.status, 0) << run.out;
    return clean.files();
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
    std::vector<FleetRow> fleets = kFleets;
    fleets.insert(fleets.end(), kArriving.begin(), kArriving.end());
    start_ = make_start(orders_, fleets);
  }

  // The game after the turn played uninterrupted with `seed`.
  const Files& reference(unsigned seed) {
    auto it = references_.find(seed);
    if (it != references_.end()) return it->second;
    FaultGame g(start_);
    EXPECT_EQ(play_in_process(g.host, "Fault", seed), 0);
    return references_[seed] = g.files();
  }

  // The calls that change a file in one whole turn.
  long calls_of_a_turn() const {
    FaultGame g(start_);
    ProgramEnv env;
    env.set = {{"CORVANTH_FAULT_CALL", "1000000000"}, {"CORVANTH_FAULT_COUNT", "1"}};
    ProgramRun run = run_program(CORVANTH_FAULTY_BIN,
                                 {"-path", g.host.config(), "turn", "-game", "Fault"}, g.host.root(), env);
    EXPECT_EQ(run.status, 0) << run.out;
    long n = 0;
    EXPECT_EQ(std::sscanf(run.err.c_str(), "calls %ld", &n), 1) << run.err;
    return n;
  }

  // After the run `run` whose record could not be written: it said only so,
  // naming the file, the call and the system's error text on the line
  // after, and the game is as it was, without a record.
  void expect_record_refused(const FaultGame& g, const ProgramRun& run) {
    EXPECT_EQ(run.status, 3) << run.out;
    const std::string said = g.host.load_transcript("Running turn processing module", g.dir) +
                             "! Cannot write the record of turn 1 in " + g.dir + "history/\n";
    ASSERT_EQ(run.out.substr(0, said.size()), said);
    static const std::regex kWhy(
        "! /\\S+: (open|pread|fstat|pwrite|fdatasync|fsync|close|rename|unlink|mkdir|link|read): "
        "(Input/output error|No space left on device|File too large)\n");
    EXPECT_TRUE(std::regex_match(run.out.substr(said.size()), kWhy)) << run.out;
    EXPECT_EQ(run.out.substr(said.size() + 2, g.dir.size() - 1), g.dir.substr(0, g.dir.size() - 1))
        << "the game directory or a file in it";
    EXPECT_EQ(g.files(), start_);
    std::vector<long> turns;
    ASSERT_TRUE(record_list(g.dir, &turns));
    EXPECT_TRUE(turns.empty());
  }

  // After the faulty run `run`: a success is whole; otherwise the next turn
  // refuses and changes nothing; then recover gives exactly the reference of
  // the recorded seed (or, when the turn never made its record, nothing has
  // changed and a turn played now gives its reference).
  void expect_recovers(const FaultGame& g, const ProgramRun& run, const std::string& what) {
    TurnRecord r;
    bool recorded = record_read(g.dir, 1, &r) == 0;
    if (run.status == 0) {
      ASSERT_TRUE(recorded && r.finished) << what << ": success without a finished record";
      EXPECT_EQ(g.files(), reference(static_cast<unsigned>(r.seed))) << what << ": a failure passed off as success" << run.out;
      return;
    }
    if (recorded && !r.finished && run.status != 99) {
      // A run that failed (not one ended from outside) takes its report away.
      EXPECT_FALSE(file_present(g.dir + "report.temp")) << what << "\n" << run.out;
    }
    if (recorded) {
      Files before = g.files();
      ProgramRun next = g.turn();
      EXPECT_TRUE(next.status == 11 || next.status == 5 || next.status == 13) << what << ": status " << next.status << "\n" << next.out;
      EXPECT_EQ(g.files(), before) << what << ": the refused turn changed the game";
    }
    ProgramRun rec = g.recover();
    ASSERT_EQ(rec.status, 0) << what << ": recover failed\n" << rec.out << rec.err;
    if (record_read(g.dir, 1, &r) != 0) {
      EXPECT_EQ(g.files(), start_) << what << ": nothing was recorded, yet the game changed";
      ProgramRun again = g.turn();
      ASSERT_EQ(again.status, 0) << what << "\n" << again.out;
      r = record_of(g.dir, 1);
    }
    EXPECT_TRUE(r.finished) << what;
    EXPECT_EQ(g.files(), reference(static_cast<unsigned>(r.seed))) << what << ": not the uninterrupted turn";
    EXPECT_FALSE(file_present(g.host.config() + "corvanth.sem")) << what;
    std::vector<long> turns;
    ASSERT_TRUE(record_list(g.dir, &turns));
    EXPECT_EQ(turns, std::vector<long>{1}) << what;
    for (const auto& e : std::filesystem::directory_iterator(g.dir + "history")) {
      EXPECT_EQ(e.path().filename().string(), "0001") << what << ": left in history/";
    }
  }

  // Strikes at every call of the turn in turn with `suffix` ("", ":exit",
  // ":full"); every one when the turn is short or CORVANTH_TEST_EXHAUSTIVE
  // is set, else an even sample of about 150 (16 times fewer under a wrapper
  // such as valgrind).
  void strike_everywhere(const std::string& suffix, const std::string& link_error = "") {
    long calls = calls_of_a_turn();
    ASSERT_GT(calls, 50) << "the turn's calls were counted";
    long step = 1;
    const char* all = std::getenv("CORVANTH_TEST_EXHAUSTIVE");
    if (all == nullptr || *all == '\0') step = std::max(1L, calls / 150);
    const char* w = std::getenv("CORVANTH_TEST_WRAPPER");
    if (w != nullptr && *w != '\0') step *= 16;
    for (long n = 1; n <= calls + 1; n += step) {
      FaultGame g(start_);
      ProgramRun run = g.turn({{"CORVANTH_FAULT_CALL", std::to_string(n) + suffix},
                               {"CORVANTH_FAULT_LINK", link_error},
                               {"CORVANTH_FAULT_COUNT", "1"}});
      std::string what = "call " + std::to_string(n) + " of " + std::to_string(calls) + suffix;
      if (suffix == ":exit") {
        // A run may make a call or two fewer than the counted one: the log
        // writes what it holds after a second, so a slower run writes more
        // often.  A run that never came to call n ends as a whole turn.
        long made = fault_calls_made(run);
        ASSERT_TRUE(run.status == 99 || (run.status == 0 && made >= 0 && made < n))
            << what << run.out << run.err;
      }
      expect_recovers(g, run, what);
      if (HasFatalFailure()) return;
    }
  }

  std::vector<order> orders_;  // the turn's orders
  Files start_;                // the game before the turn
  std::map<unsigned, Files> references_;
};

TEST_F(TurnFaultTest, FailingCallAnywhereIsRecoveredExactly) { strike_everywhere(""); }

TEST_F(TurnFaultTest, CrashAtAnyCallIsRecoveredExactly) { strike_everywhere(":exit"); }

TEST_F(TurnFaultTest, DiskFullFromAnyCallIsRecoveredExactly) { strike_everywhere(":full"); }

TEST_F(TurnFaultTest, CrashAtAnyCallWhereLinksAreRefusedIsRecoveredExactly) {
  // The record then keeps a copy of the report instead of a second name.
  strike_everywhere(":exit", std::to_string(EXDEV));
}

TEST_F(TurnFaultTest, RecordKeepsACopyOfTheReportWhetherLinksWorkOrNot) {
  // The same turn on a file system that refuses links in each of its ways:
  // it ends the same, byte for byte, and the record keeps a read-only copy
  // of the report, never a second name of the one the front end gets.
  for (int link_error : {0, EXDEV, EPERM, EMLINK, EOPNOTSUPP}) {
    SCOPED_TRACE(link_error);
    FaultGame g(start_);
    ProgramRun run = link_error == 0 ? g.turn() : g.turn({{"CORVANTH_FAULT_LINK", std::to_string(link_error)}});
    ASSERT_EQ(run.status, 0) << run.out;
    TurnRecord r = record_of(g.dir, 1);
    EXPECT_EQ(g.files(), reference(static_cast<unsigned>(r.seed)));
    struct stat delivered;
    struct stat kept;
    ASSERT_EQ(::stat((g.dir + "report.data").c_str(), &delivered), 0);
    ASSERT_EQ(::stat((r.dir + "report.data").c_str(), &kept), 0);
    EXPECT_NE(delivered.st_ino, kept.st_ino);
    EXPECT_EQ(kept.st_mode & 0777, 0444u);
    EXPECT_EQ(read_file(r.dir + "report.data"), read_file(g.dir + "report.data"));
    // A front end writing into the report changes nothing on record.
    std::string bytes = read_file(g.dir + "report.data");
    write_file(g.dir + "report.data", "overwritten");
    EXPECT_EQ(read_file(r.dir + "report.data"), bytes);
  }
}

TEST_F(TurnFaultTest, FailingWriteIntoTheCacheIsRecoveredExactly) {
  // The switch above the cache: a write the file layer refuses at once
  // (every third one, every 48th under a wrapper; all with
  // CORVANTH_TEST_EXHAUSTIVE).
  const char* all = std::getenv("CORVANTH_TEST_EXHAUSTIVE");
  const char* w = std::getenv("CORVANTH_TEST_WRAPPER");
  long step = all != nullptr && *all != '\0' ? 1 : (w != nullptr && *w != '\0' ? 48 : 3);
  for (long n = 1;; n += step) {
    FaultGame g(start_);
    ProgramRun run = g.turn({{"CORVANTH_FAULT_WRITE", std::to_string(n)}});
    expect_recovers(g, run, "write " + std::to_string(n) + " failing");
    if (HasFatalFailure()) return;
    if (run.status == 0 && n > 400) break;
    if (n > 5000) FAIL() << "the turn never got through";
  }
}

// Runs the turn with no file allowed to grow past `blocks` times 512 bytes.
ProgramRun turn_with_file_limit(const FaultGame& g, int blocks) {
  std::string command = "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec \"$0\" \"$@\"";
  return run_program(
      "/bin/sh", {"-c", command, CORVANTH_BIN, "-path", g.host.config(), "turn", "-game", "Fault"},
      g.host.root());
}

TEST_F(TurnFaultTest, FullDiskIsReportedAndRecoveredExactly) {
  // No file may grow past 1024 bytes: the game's tables and their copies in
  // the record fit, but this turn's report does not (nor does the log, whose
  // failures the run goes on after).  The report's records wait in the
  // file cache until the report is closed, so its close fails.
  FaultGame g(start_);
  ProgramRun run = turn_with_file_limit(g, 2);
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(run.out.find("Bad return code 3 from report_close"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("! Turn 1 of game \"Fault\" did not finish: run corvanth-admin recover -game Fault\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(file_present(g.dir + "report.data")) << "a front end never sees a partial report";
  expect_recovers(g, run, "full disk");
}

TEST_F(TurnFaultTest, RecordThatCannotBeWrittenStopsTheTurnBeforeAnyChange) {
  // 512 bytes hold the tables but not the copy of orders.data.
  FaultGame g(start_);
  ProgramRun run = turn_with_file_limit(g, 1);
  expect_record_refused(g, run);
  EXPECT_TRUE(std::filesystem::is_empty(g.dir + "history")) << "no partial record left";
  // Nothing blocks the next turn.
  ProgramRun next = g.turn();
  EXPECT_EQ(next.status, 0) << next.out;
  EXPECT_EQ(g.files(), reference(static_cast<unsigned>(record_of(g.dir, 1).seed)));
}

TEST_F(TurnFaultTest, RecordStruckAtAnyCallSaysOnlyThatAndChangesNothing) {
  // The tables are opened while the record's files go to the disk: a record
  // that then cannot be put in place says only so, and no word of them.
  long seen = 0;
  long last = 0;  // the latest call whose strike failed the record
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    FaultGame g(start_);
    ProgramRun run = g.turn({{"CORVANTH_FAULT_CALL", std::to_string(n)}});
    bool record_failed = run.out.find("Cannot write the record") != std::string::npos;
    if (!record_failed) {
      // Struck before the record, or mere advice within it, or past it
      // (five calls on without a record failing).
      if (seen > 0 && n > last + 5) break;
      ASSERT_LT(n, 400) << "the record never failed";
      continue;
    }
    ++seen;
    last = n;
    expect_record_refused(g, run);
  }
  EXPECT_GT(seen, 10) << "every call of the record struck";
}

TEST_F(TurnFaultTest, MissingIndexLeftByACutShortPackIsRebuilt) {
  // The rebuilding pack drops the fleet still marked deleted before the turn
  // can count it for a new fleet's number: no send here.
  orders_.pop_back();
  Files start = make_start(orders_, kFleets);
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
