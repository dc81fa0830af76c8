// corvanth-admin rollback as an operator meets it after a crash: stopped at
// every call it makes (corvanth-admin built with the fault switch) and then
// recovered, the whole game directory, history/ and scratch files included,
// is byte for byte and mode for mode either the game before the rollback or
// the game after an uninterrupted one.  A symbolic link planted in a record
// or at a scratch name leaves its target untouched, and a record that is not
// as its manifest lists it is refused with the file named.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "record_support.h"
#include "support/exchange_text.h"
#include "support/game_files.h"

#if defined(CORVANTH_ADMIN_BIN) && defined(CORVANTH_ADMIN_FAULTY_BIN)

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every name under a directory, by its path there: "d" for a directory,
// "l <target>" for a symbolic link, else the permission bits and the bytes.
// The time in the name of an aside directory is left out, so that two runs
// a second apart compare equal.
using Tree = std::map<std::string, std::string>;

Tree tree_of(const std::string& dir) {
  Tree out;
  static const std::regex aside("undone-([0-9]+)-[0-9]+");
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = std::regex_replace(fs::relative(e.path(), dir).string(), aside, "undone-$1-T");
    if (e.is_symlink()) {
      out[name] = "l " + fs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[name] = "d";
    } else {
      struct stat st;
      EXPECT_EQ(::stat(e.path().c_str(), &st), 0);
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o ", st.st_mode & 07777);
      out[name] = mode + read_file(e.path().string());
    }
  }
  return out;
}

// Makes `dir` hold exactly `tree` (made by tree_of).
void plant_tree(const std::string& dir, const Tree& tree) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [name, what] : tree) {
    std::string path = dir + name;
    if (what == "d") {
      fs::create_directories(path);
    } else if (what.rfind("l ", 0) == 0) {
      fs::create_directories(fs::path(path).parent_path());
      fs::create_symlink(what.substr(2), path);
    }
  }
  for (const auto& [name, what] : tree) {
    if (what == "d" || what.rfind("l ", 0) == 0) continue;
    std::string path = dir + name;
    write_file(path, what.substr(5));
    ::chmod(path.c_str(), static_cast<mode_t>(std::stoi(what.substr(0, 4), nullptr, 8)));
  }
}

// A game of four empires after three turns, turn 3's report not yet
// delivered and the front end's orders for turn 4 in place.
class RollbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = host_.add_game("rb", detail_text("Rb", {"planets 40"}));
    ASSERT_EQ(host_.create("Rb").status, 0);
    std::vector<order> joins;
    for (int i = 0; i < 4; ++i) joins.push_back(make_order::join(i + 1, "E" + std::to_string(i)));
    play(joins);
    std::vector<std::string> homes;
    for (const std::string& line : report_lines(dir_)) {
      if (line.rfind("J ", 0) == 0) homes.push_back(line.substr(line.rfind(' ') + 1));
    }
    ASSERT_EQ(homes.size(), 4u);
    namespace o = make_order;
    std::remove((dir_ + "report.data").c_str());
    play({o::send("E0", homes[0], homes[1], 5), o::planets("E1"), o::write("E2", "*", "hello")});
    std::remove((dir_ + "report.data").c_str());
    play({o::send("E1", homes[1], homes[2], 4), o::fleets("E0"), o::map("E3", homes[3])});
    set_orders(dir_, {o::planets("E3")});
    before_ = tree_of(dir_);
    after_ = rolled_back(before_);
  }

  void play(const std::vector<order>& orders) {
    set_orders(dir_, orders);
    ProgramRun run = host_.run({"turn", "-game", "Rb"});
    ASSERT_EQ(run.status, 0) << run.out;
  }
  static void set_orders(const std::string& dir, const std::vector<order>& orders) {
    std::remove((dir + "orders.data").c_str());
    write_orders(dir, orders);
  }

  // corvanth-admin (or its faulty twin with `env`) on the game.
  ProgramRun admin(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    std::vector<std::string> all{"-path", host_.config()};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"-game", "Rb"});
    if (env.empty()) return run_wrapped(CORVANTH_ADMIN_BIN, all, host_.root());
    ProgramEnv e;
    e.set = env;
    return run_wrapped(CORVANTH_ADMIN_FAULTY_BIN, all, host_.root(), e);
  }
  static std::vector<std::string> rollback_args() { return {"rollback", "-turn", "2", "--yes"}; }

  // The game `from` after an uninterrupted rollback to before turn 2.
  Tree rolled_back(const Tree& from) {
    plant_tree(dir_, from);
    ProgramRun run = admin(rollback_args());
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    Tree t = tree_of(dir_);
    plant_tree(dir_, from);
    return t;
  }

  // The calls of an uninterrupted rollback.
  long calls_of_a_rollback() {
    plant_tree(dir_, before_);
    ProgramRun run = admin(rollback_args(), {{"CORVANTH_FAULT_CALL", "1000000000"}, {"CORVANTH_FAULT_COUNT", "1"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(tree_of(dir_), after_);
    return fault_calls_made(run);
  }

  // The game before its next turn (its report delivered) in *start, and the
  // calls that turn makes, played once in full; 0 if it failed.
  long calls_of_the_next_turn(Tree* start) {
    plant_tree(dir_, before_);
    std::remove((dir_ + "report.data").c_str());
    *start = tree_of(dir_);
    ProgramEnv env;
    env.set = {{"CORVANTH_FAULT_CALL", "1000000000"}, {"CORVANTH_FAULT_COUNT", "1"}};
    ProgramRun whole =
        run_program(CORVANTH_FAULTY_BIN, {"-path", host_.config(), "turn", "-game", "Rb"}, host_.root(), env);
    EXPECT_EQ(whole.status, 0) << whole.out;
    return whole.status == 0 ? fault_calls_made(whole) : 0;
  }

  // Stops the rollback at the latest call that leaves its journal sealed
  // (with the dead run's lock); false if there is none.
  bool stop_with_journal_sealed() {
    for (long n = calls_of_a_rollback(); n > 0; --n) {
      std::remove((host_.config() + "corvanth.sem").c_str());
      plant_tree(dir_, before_);
      ProgramRun stop = admin(rollback_args(), {{"CORVANTH_FAULT_CALL", std::to_string(n) + ":exit"}});
      if (stop.status == 99 && fs::exists(dir_ + "history/rollback")) return true;
    }
    return false;
  }

  HostFixture host_;
  std::string dir_;
  Tree before_;
  Tree after_;
};

TEST_F(RollbackTest, UninterruptedRollbackGivesTheGameFilesTheirOwnModes) {
  // Orders, detail and tables back as turn 2 began, with the modes the
  // game's own files have (not the record's read-only one); turn 3's
  // report and the later records aside, every marker kept.
  const std::string record = "history/0002/";
  mode_t mask = ::umask(0);
  ::umask(mask);
  char own[8];
  std::snprintf(own, sizeof own, "%04o ", 0666 & ~mask);
  for (const char* f : {"planet.data", "planet.index", "empire.data", "fleets.data", "orders.data", "detail.data"}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(after_.count(f));
    EXPECT_EQ(after_.at(f).substr(5), before_.at(record + f).substr(5));
    EXPECT_EQ(after_.at(f).substr(0, 5), own);
  }
  EXPECT_FALSE(after_.count("report.data"));
  EXPECT_TRUE(after_.count("history/0001/finished"));
  for (const char* r : {"0002", "0003"}) {
    EXPECT_FALSE(after_.count(std::string("history/") + r));
    EXPECT_TRUE(after_.count(std::string("history/undone-0002-T/") + r + "/finished")) << r;
  }
  EXPECT_EQ(after_.at("history/undone-0002-T/report.data"), before_.at("report.data"));
  EXPECT_EQ(after_.at("history/undone-0002-T/orders.data").substr(5), before_.at("orders.data").substr(5));
}

TEST_F(RollbackTest, StoppedAtAnyCallAndRecoveredIsBeforeOrAfterNeverBetween) {
  // Every call with CORVANTH_TEST_EXHAUSTIVE, else about 40 spread evenly
  // (8 times fewer under a wrapper such as valgrind).
  long calls = calls_of_a_rollback();
  ASSERT_GT(calls, 20);
  long step = 1;
  const char* all = std::getenv("CORVANTH_TEST_EXHAUSTIVE");
  if (all == nullptr || *all == '\0') step = std::max(1L, calls / 40);
  const char* w = std::getenv("CORVANTH_TEST_WRAPPER");
  if (w != nullptr && *w != '\0') step *= 8;
  int as_before = 0;
  int as_after = 0;
  for (long n = 1; n <= calls + 1; n += step) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
    plant_tree(dir_, before_);
    ProgramRun stop = admin(rollback_args(), {{"CORVANTH_FAULT_CALL", std::to_string(n) + ":exit"},
                                              {"CORVANTH_FAULT_COUNT", "1"}});
    ASSERT_TRUE(stop.status == 99 || (stop.status == 0 && n > calls)) << stop.out << stop.err;
    ProgramRun rec = admin({"recover"});
    ASSERT_EQ(rec.status, 0) << rec.out << rec.err;
    EXPECT_FALSE(file_present(host_.config() + "corvanth.sem"));
    Tree now = tree_of(dir_);
    if (now == before_) {
      ++as_before;
    } else {
      EXPECT_EQ(now, after_) << "neither before nor after the rollback";
      ++as_after;
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(as_before, 0);
  EXPECT_GT(as_after, 0);
}

TEST_F(RollbackTest, FailingCallLeavesAGameThatRecoverMakesBeforeOrAfter) {
  // The same with the struck call failing instead (EIO), about 20 calls
  // (every one with CORVANTH_TEST_EXHAUSTIVE, 4 times fewer under a
  // wrapper): the rollback says why it stopped, and recover then gives the
  // game before or after it.
  long calls = calls_of_a_rollback();
  long step = std::max(1L, calls / 20);
  const char* all = std::getenv("CORVANTH_TEST_EXHAUSTIVE");
  if (all != nullptr && *all != '\0') step = 1;
  const char* w = std::getenv("CORVANTH_TEST_WRAPPER");
  if (w != nullptr && *w != '\0') step *= 4;
  for (long n = 1; n <= calls; n += step) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
    plant_tree(dir_, before_);
    ProgramRun stop = admin(rollback_args(), {{"CORVANTH_FAULT_CALL", std::to_string(n)}});
    Tree now = tree_of(dir_);
    if (stop.status == 0) {
      EXPECT_EQ(now, after_) << "a failure passed off as success";
      continue;
    }
    EXPECT_FALSE(stop.err.empty());
    ProgramRun rec = admin({"recover"});
    ASSERT_EQ(rec.status, 0) << rec.out << rec.err;
    now = tree_of(dir_);
    EXPECT_TRUE(now == before_ || now == after_) << stop.err;
    if (HasFailure()) return;
  }
}

TEST_F(RollbackTest, PlantedLinksAndEditedRecordsNeverReachTheGame) {
  // A file outside the game that a planted link points at.
  TempDir outside;
  const std::string secret = outside.file("secret");
  const std::string secret_bytes = "CRV100P\0 not the game's"s;
  struct Case {
    const char* what;
    const char* name;      // the name planted or edited, in the game directory
    bool link;             // a link to the outside file; else one byte changed
    bool refused;          // the rollback refuses, changing nothing
    const char* named;     // what the refusal names
  };
  const Case cases[] = {
      {"a record's table is a link", "history/0002/planet.data", true, true, "planet.data"},
      {"a record's orders are a link", "history/0002/orders.data", true, true, "orders.data"},
      {"a record's table edited", "history/0002/fleets.index", false, true, "fleets.index"},
      {"a record's detail edited", "history/0002/detail.data", false, true, "detail.data"},
      {"a link at the orders' scratch name", "orders.data.part", true, false, ""},
      {"a link at the detail's scratch name", "detail.data.part", true, false, ""},
      {"a link at a table's scratch name", "planet.temp", true, false, ""},
      {"a link at the report's scratch name", "report.data.part", true, false, ""},
      {"a link at the journal's name", "history/rollback.temp", true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plant_tree(dir_, before_);
    write_file(secret, secret_bytes);
    ::chmod(secret.c_str(), 0600);
    std::string path = dir_ + c.name;
    if (c.link) {
      std::remove(path.c_str());
      fs::create_symlink(secret, path);
    } else {
      ::chmod(path.c_str(), 0644);
      std::string bytes = read_file(path);
      bytes[bytes.size() / 2] ^= 1;
      write_file(path, bytes);
      ::chmod(path.c_str(), 0444);
    }
    Tree planted = tree_of(dir_);
    ProgramRun run = admin(rollback_args());
    EXPECT_EQ(read_file(secret), secret_bytes) << "the link's target was written";
    struct stat st;
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    if (c.refused) {
      EXPECT_NE(run.status, 0) << run.out;
      EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
      EXPECT_EQ(tree_of(dir_), planted) << "a refused rollback changed the game";
      continue;
    }
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(tree_of(dir_), after_) << "the planted link outlived the rollback";
  }
}

TEST_F(RollbackTest, RecoverNeverWritesThroughALinkAtAScratchName) {
  // A turn stopped once its record is sealed, links planted at every
  // scratch name recover writes or removes: the tables come back through
  // fresh scratch files, and no link's target changes.
  TempDir outside;
  const std::string secret = outside.file("secret");
  write_file(secret, "not the game's");
  ProgramEnv env;
  Tree start;
  const long calls = calls_of_the_next_turn(&start);
  ASSERT_GT(calls, 0);
  int tried = 0;
  for (long n = calls / 2; n < calls; n += calls / 10) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
    std::remove((host_.config() + "corvanth.sem").c_str());
    plant_tree(dir_, start);
    env.set = {{"CORVANTH_FAULT_CALL", std::to_string(n) + ":exit"}};
    ProgramRun stop = run_program(CORVANTH_FAULTY_BIN, {"-path", host_.config(), "turn", "-game", "Rb"}, host_.root(), env);
    ASSERT_EQ(stop.status, 99);
    TurnRecord r;
    if (record_read(dir_, 4, &r) != 0 || r.finished) continue;  // not stopped inside the turn
    ++tried;
    for (const char* s : {"empire.temp", "planet.temp", "fleets.temp", "report.data.part", "orders.data.part"}) {
      std::remove((dir_ + s).c_str());
      fs::create_symlink(secret, dir_ + s);
    }
    ProgramRun rec = admin({"recover"});
    ASSERT_EQ(rec.status, 0) << rec.out << rec.err;
    EXPECT_EQ(read_file(secret), "not the game's");
    EXPECT_TRUE(record_of(dir_, 4).finished);
  }
  EXPECT_GT(tried, 1);
}

TEST_F(RollbackTest, RepairNeverWritesThroughALinkAtAScratchName) {
  // A torn planet.data mended from the latest record, with links planted at
  // the scratch names repair writes: the tables come back through fresh
  // scratch files, and no link's target changes.
  TempDir outside;
  const std::string secret = outside.file("secret");
  write_file(secret, "not the game's");
  plant_tree(dir_, before_);
  std::remove((dir_ + "report.data").c_str());
  const std::string whole = read_file(dir_ + "planet.data");
  fs::resize_file(dir_ + "planet.data", whole.size() - 3);
  for (const char* s : {"empire.temp", "planet.temp", "fleets.temp"}) {
    fs::create_symlink(secret, dir_ + s);
  }
  ProgramRun rep = admin({"repair"});
  ASSERT_EQ(rep.status, 0) << rep.out << rep.err;
  EXPECT_EQ(read_file(secret), "not the game's");
  EXPECT_EQ(read_file(dir_ + "planet.data"), whole);
  EXPECT_EQ(admin({"check"}).status, 0);
}

TEST_F(RollbackTest, RecoverWhoseTurnFailsNamesWhatMovesTheGameOn) {
  // A turn stopped inside, then a recover whose playing of it fails: the
  // message says to recover again, and that recover finishes the turn.
  ProgramEnv env;
  Tree start;
  const long calls = calls_of_the_next_turn(&start);
  ASSERT_GT(calls, 0);
  bool stopped = false;
  for (long n = calls * 3 / 4; n < calls && !stopped; ++n) {
    std::remove((host_.config() + "corvanth.sem").c_str());
    plant_tree(dir_, start);
    env.set = {{"CORVANTH_FAULT_CALL", std::to_string(n) + ":exit"}};
    ASSERT_EQ(run_program(CORVANTH_FAULTY_BIN, {"-path", host_.config(), "turn", "-game", "Rb"}, host_.root(), env).status, 99);
    TurnRecord r;
    stopped = record_read(dir_, 4, &r) == 0 && !r.finished;
  }
  ASSERT_TRUE(stopped);
  const Tree interrupted = tree_of(dir_);
  ProgramRun counted = admin({"recover"}, {{"CORVANTH_FAULT_CALL", "1000000000"}, {"CORVANTH_FAULT_COUNT", "1"}});
  ASSERT_EQ(counted.status, 0) << counted.out << counted.err;
  const long recover_calls = fault_calls_made(counted);
  int failed = 0;
  // The late calls of a recover are those of the turn it plays again.
  for (long n = recover_calls - 1; n > recover_calls - 20 && failed == 0; --n) {
    plant_tree(dir_, interrupted);
    ProgramRun rec = admin({"recover"}, {{"CORVANTH_FAULT_CALL", std::to_string(n)}});
    if (rec.err.find("played again failed") == std::string::npos) continue;
    ++failed;
    EXPECT_NE(rec.status, 0);
    EXPECT_NE(rec.err.find("then run corvanth-admin recover -game Rb again"), std::string::npos) << rec.err;
    ProgramRun again = admin({"recover"});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(record_of(dir_, 4).finished);
  }
  EXPECT_EQ(failed, 1);
}

TEST_F(RollbackTest, TurnRefusesWhileARollbackIsHalfDone) {
  // Stopped after its journal was sealed, the rollback's lock is left: the
  // next turn refuses and changes nothing, and so it does without the lock;
  // recover completes the rollback and the turn then plays turn 2 again.
  ASSERT_TRUE(stop_with_journal_sealed());
  Tree stopped = tree_of(dir_);
  EXPECT_NE(host_.run({"turn", "-game", "Rb"}).status, 0);
  EXPECT_EQ(tree_of(dir_), stopped);
  // Without the lock (removed by hand) the journal alone stops the turn.
  std::remove((host_.config() + "corvanth.sem").c_str());
  ProgramRun refused = host_.run({"turn", "-game", "Rb"});
  EXPECT_EQ(refused.status, 11);
  EXPECT_NE(refused.out.find("! A rollback of game \"Rb\" did not complete: run corvanth-admin recover -game Rb\n"),
            std::string::npos)
      << refused.out;
  EXPECT_EQ(tree_of(dir_), stopped);
  ProgramRun rec = admin({"recover"});
  ASSERT_EQ(rec.status, 0) << rec.out << rec.err;
  EXPECT_NE(rec.out.find("completed the rollback"), std::string::npos) << rec.out;
  EXPECT_EQ(tree_of(dir_), after_);
  ProgramRun again = host_.run({"turn", "-game", "Rb"});
  EXPECT_EQ(again.status, 0) << again.out;
}

TEST_F(RollbackTest, DamagedJournalIsNamedAndLeftForTheOperator) {
  // A journal whose plan is not one: recover names it and changes nothing,
  // and the turn goes on refusing.
  ASSERT_TRUE(stop_with_journal_sealed());
  write_file(dir_ + "history/rollback/plan", "corvanth journal 1\nmove ../../elsewhere\n");
  Tree damaged = tree_of(dir_);
  ProgramRun rec = admin({"recover"});
  EXPECT_EQ(rec.status, 3);
  EXPECT_NE(rec.err.find(dir_ + "history/rollback/plan: not a journal's plan"), std::string::npos) << rec.err;
  EXPECT_EQ(tree_of(dir_), damaged);
  EXPECT_EQ(host_.run({"turn", "-game", "Rb"}).status, 11);
}

}  // namespace

#endif
