// The turn record through the built programs: a game whose latest turn or
// create did not finish refuses to go on until `corvanth-admin recover`; a
// turn killed from outside at any moment of a long turn of a large game is
// recovered byte for byte; rollback and the same turn again give the first
// run; replay of every turn of a long game says "identical" and reports a
// hand-edited table or record; report, prune and history; a live run's lock
// is never taken; rollback undoes repairs, giving the game byte for byte as
// it was before them.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "record_support.h"
#include "support/exchange_text.h"
#include "support/game_files.h"
#include "util/file.h"
#include "util/result.h"

namespace {

using Files = std::map<std::string, std::string>;

const std::string kLoad = "Running turn processing module";

// A created game "Rec" with `planets` planets.
struct RecordGame {
  explicit RecordGame(int planets = 40, const std::vector<std::string>& lines = {}) {
    std::vector<std::string> all{"planets " + std::to_string(planets)};
    all.insert(all.end(), lines.begin(), lines.end());
    dir = host.add_game("rec", detail_text("Rec", all));
    ProgramRun run = host.create("Rec");
    EXPECT_EQ(run.status, 0) << run.out;
  }
  ProgramRun turn() const { return host.run({"turn", "-game", "Rec"}); }
  ProgramRun admin(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.end(), {"-game", "Rec"});
    return run_admin(host, args, input);
  }
  Files files() const { return host.game_contents("rec"); }
  // The planets the report gave the joins, in order.
  std::vector<std::string> homes() const {
    std::vector<std::string> out;
    for (const std::string& line : report_lines(dir)) {
      if (line.rfind("J ", 0) == 0) out.push_back(line.substr(line.rfind(' ') + 1));
    }
    return out;
  }
  HostFixture host;
  std::string dir;
};

// Orders for a turn of `empires` empires with homes `homes`: each sends to
// the next empire's home, asks for its planets, fleets and a map, and writes.
std::vector<order> busy_orders(const std::vector<std::string>& homes, int turn) {
  namespace o = make_order;
  std::vector<order> out;
  int n = static_cast<int>(homes.size());
  for (int i = 0; i < n; ++i) {
    std::string e = "E" + std::to_string(i);
    const std::string& home = homes[static_cast<std::size_t>(i)];
    out.push_back(o::send(e, home, homes[static_cast<std::size_t>((i + 1 + turn) % n)], 3 + turn % 5));
    if (i % 3 == 0) out.push_back(o::planets(e));
    if (i % 4 == 1) out.push_back(o::fleets(e));
    if (i % 5 == 2) out.push_back(o::map(e, home));
    if (i % 6 == 3) out.push_back(o::write(e, "*", "turn " + std::to_string(turn)));
  }
  if (turn % 4 == 3 && n > 2) out.push_back(o::resign("E" + std::to_string(turn % n)));
  return out;
}

// Replaces the game's orders.data, as a front end does each turn.
void set_orders(const std::string& dir, const std::vector<order>& orders) {
  std::remove((dir + "orders.data").c_str());
  write_orders(dir, orders);
}

// Joins `n` empires E0.. in one turn and gives their homes.
std::vector<std::string> join_all(RecordGame& g, int n) {
  std::vector<order> joins;
  for (int i = 0; i < n; ++i) joins.push_back(make_order::join(i + 1, "E" + std::to_string(i)));
  set_orders(g.dir, joins);
  ProgramRun run = g.turn();
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<std::string> homes = g.homes();
  std::remove((g.dir + "report.data").c_str());
  return homes;
}

// Plays the game's turn with the run ended at a system call late in it,
// once the record is sealed and before it is finished (the run's status,
// 99): the latest of a few calls tried that does so, the game put back as
// it was between the tries.
int crash_turn(const RecordGame& g) {
  namespace fs = std::filesystem;
  std::vector<long> turns;
  EXPECT_TRUE(record_list(g.dir, &turns));
  const long next = turns.empty() ? 1 : turns.back() + 1;
  TempDir kept;
  const std::string copy = kept.file("game");
  fs::copy(g.dir, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (long n = 300; n >= 40; n -= 20) {
    ProgramEnv env;
    env.set = {{"CORVANTH_FAULT_CALL", std::to_string(n) + ":exit"}};
    int status = run_program(CORVANTH_FAULTY_BIN, {"-path", g.host.config(), "turn", "-game", "Rec"},
                             g.host.root(), env)
                     .status;
    TurnRecord r;
    if (status == 99 && record_read(g.dir, next, &r) == 0 && !r.finished) return status;
    std::remove((g.host.config() + "corvanth.sem").c_str());
    fs::remove_all(g.dir);
    fs::copy(copy, g.dir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  }
  return -1;
}

TEST(RecordTest, FirstTurnCrashedAnywhereLeavesTheCreateRecordAsTheCreateMadeIt) {
  // The create's record keeps the game's tables by second names until the
  // first turn gives the game files of its own to write: a first turn ended
  // at any call (sampled; every one with CORVANTH_TEST_EXHAUSTIVE), then
  // recover, leaves record 0 as the create made it and the tables the turn
  // wrote the game's own.
  std::vector<order> joins;
  for (int i = 0; i < 4; ++i) joins.push_back(make_order::join(i + 1, "E" + std::to_string(i)));
  long calls = 0;
  {
    RecordGame g;
    set_orders(g.dir, joins);
    ProgramEnv env;
    env.set = {{"CORVANTH_FAULT_CALL", "1000000000"}, {"CORVANTH_FAULT_COUNT", "1"}};
    ProgramRun run = run_program(CORVANTH_FAULTY_BIN, {"-path", g.host.config(), "turn", "-game", "Rec"},
                                 g.host.root(), env);
    ASSERT_EQ(run.status, 0) << run.out;
    ASSERT_EQ(std::sscanf(run.err.c_str(), "calls %ld", &calls), 1) << run.err;
  }
  const char* all = std::getenv("CORVANTH_TEST_EXHAUSTIVE");
  const char* wrapper = std::getenv("CORVANTH_TEST_WRAPPER");
  long step = all != nullptr && *all != '\0' ? 1 : std::max(1L, calls / 30);
  if (wrapper != nullptr && *wrapper != '\0') step *= 8;
  for (long n = 1; n <= calls; n += step) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls));
    RecordGame g;
    const Files created = dir_contents(record_dir(g.dir, 0));
    set_orders(g.dir, joins);
    ProgramEnv env;
    env.set = {{"CORVANTH_FAULT_CALL", std::to_string(n) + ":exit"}, {"CORVANTH_FAULT_COUNT", "1"}};
    ProgramRun crash = run_wrapped(CORVANTH_FAULTY_BIN, {"-path", g.host.config(), "turn", "-game", "Rec"},
                                   g.host.root(), env);
    // A slower run writes the log it holds more often, a faster one less:
    // a run that never came to call n ends as a whole turn.
    long made = fault_calls_made(crash);
    ASSERT_TRUE(crash.status == 99 || (crash.status == 0 && made >= 0 && made < n))
        << crash.out << crash.err;
    ProgramRun rec = g.admin({"recover"});
    ASSERT_EQ(rec.status, 0) << rec.out << rec.err;
    EXPECT_EQ(dir_contents(record_dir(g.dir, 0)), created);
    TurnRecord r;
    if (record_read(g.dir, 1, &r) == RC_NONE) {
      // Stopped before its record: the turn did not happen; it is played now.
      ASSERT_EQ(g.turn().status, 0);
      EXPECT_EQ(dir_contents(record_dir(g.dir, 0)), created);
    }
    EXPECT_TRUE(record_of(g.dir, 1).finished);
    // The tables the joins wrote are the game's own; one the turn left
    // alone (the planets' index) may still be the create's file.
    for (const char* t : {"empire.data", "planet.data", "planet.index"}) {
      struct stat st;
      ASSERT_EQ(::stat((g.dir + t).c_str(), &st), 0) << t;
      if (std::string(t) != "planet.index") {
        EXPECT_EQ(st.st_nlink, 1u) << t;
      } else if (st.st_nlink != 1) {
        EXPECT_EQ(read_file(g.dir + t), read_file(record_dir(g.dir, 0) + t)) << t;
      }
    }
    if (HasFatalFailure()) return;
  }
}

TEST(RecordTest, CreateAndTurnsKeepFinishedRecordsThatFrontEndsNeverSee) {
  RecordGame g;
  TurnRecord create = record_of(g.dir, 0);
  EXPECT_EQ(create.kind, RecordKind::kCreate);
  EXPECT_TRUE(create.finished);
  for (const char* t : kRecordTables) {
    EXPECT_EQ(read_file(create.dir + t), read_file(g.dir + t)) << t << ": the tables as create made them";
  }
  EXPECT_EQ(read_file(create.dir + "detail.data"), read_file(g.dir + "detail.data"));

  std::vector<std::string> homes = join_all(g, 3);
  set_orders(g.dir, busy_orders(homes, 1));
  Files before = g.files();
  ProgramRun run = g.turn();
  ASSERT_EQ(run.status, 0) << run.out;
  TurnRecord r = record_of(g.dir, 2);
  EXPECT_EQ(r.kind, RecordKind::kTurn);
  EXPECT_TRUE(r.finished);
  for (const char* t : kRecordTables) EXPECT_EQ(read_file(r.dir + t), before.at(t)) << t;
  EXPECT_EQ(read_file(r.dir + "orders.data"), before.at("orders.data"));
  EXPECT_EQ(read_file(r.dir + "report.data"), read_file(g.dir + "report.data"));
  EXPECT_FALSE(file_present(g.dir + "report.temp"));
  // The same turn in this process with the recorded seed: the same game.
  RecordGame again;
  for (const auto& [name, bytes] : before) write_file(again.dir + name, bytes);
  std::filesystem::remove_all(again.dir + "history");
  ASSERT_EQ(play_in_process(again.host, "Rec", static_cast<unsigned>(r.seed)), 0);
  EXPECT_EQ(again.files(), g.files());
}

TEST(RecordTest, UnfinishedTurnRefusesEveryTurnUntilRecovered) {
  RecordGame g;
  std::vector<std::string> homes = join_all(g, 3);
  set_orders(g.dir, busy_orders(homes, 1));
  Files before = g.files();
  // A turn that died inside its close: record 2 unfinished, tables half done.
  ASSERT_EQ(crash_turn(g), 99);
  ASSERT_FALSE(record_of(g.dir, 2).finished);
  // The dead run's lock: a turn says so and names recover (not 5, "try again
  // later"), status shows it, and admin tells it from a live one.
  ProgramRun dead = g.turn();
  EXPECT_EQ(dead.status, 13);
  EXPECT_NE(dead.out.find("! Lock " + g.host.config() +
                          "corvanth.sem left by a run that ended: run corvanth-admin recover -game Rec\n"),
            std::string::npos)
      << dead.out;
  ProgramRun status = g.admin({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("  run lock: " + g.host.config() +
                            "corvanth.sem was left by a run that ended; no turn runs until "
                            "corvanth-admin recover -game Rec removes it\n"),
            std::string::npos)
      << status.out;
  ProgramRun prune = g.admin({"prune", "-keep", "1"});
  EXPECT_EQ(prune.status, 13);
  EXPECT_NE(prune.err.find("was left by a run that ended; corvanth-admin recover removes it"), std::string::npos)
      << prune.err;
  std::remove((g.host.config() + "corvanth.sem").c_str());
  // With the lock gone, status still says why no turn runs.
  ProgramRun unlocked = g.admin({"status"});
  EXPECT_NE(unlocked.out.find("  latest run: turn 2 did not finish; no turn runs until corvanth-admin "
                              "recover -game Rec puts it right\n"),
            std::string::npos)
      << unlocked.out;
  ProgramRun check = g.admin({"check"});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("0002/: turn 2 did not finish; the tables may be half changed: "
                           "corvanth-admin recover -game Rec puts them right\n"),
            std::string::npos)
      << check.out;

  Files broken = g.files();
  ProgramRun refused = g.turn();
  EXPECT_EQ(refused.status, 11);
  EXPECT_EQ(refused.out, g.host.load_transcript(kLoad, g.dir) +
                             "! Turn 2 of game \"Rec\" did not finish: run corvanth-admin recover -game Rec\n");
  EXPECT_EQ(g.files(), broken) << "the refused turn changed nothing";
  ProgramRun repair = g.admin({"repair"});
  EXPECT_EQ(repair.status, 11) << "a half-played game is recovered, not repaired";
  EXPECT_NE(repair.err.find("turn 2 of game \"Rec\" did not finish: corvanth-admin recover -game Rec"),
            std::string::npos)
      << repair.err;
  EXPECT_EQ(g.files(), broken);
  std::vector<LogRun> log = parse_log(read_file(g.host.log_file()));
  EXPECT_EQ(log.back().lines.back().text,
            "Turn 2 of game \"Rec\" did not finish: run corvanth-admin recover -game Rec");

  // Restoring only: the game as before the turn, which the next turn plays.
  ProgramRun restore = g.admin({"recover", "--no-rerun"});
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(g.files(), before);
  std::vector<long> turns;
  ASSERT_TRUE(record_list(g.dir, &turns));
  EXPECT_EQ(turns, (std::vector<long>{0, 1}));
  ASSERT_EQ(g.turn().status, 0);
  EXPECT_TRUE(record_of(g.dir, 2).finished);
}

TEST(RecordTest, RecoverPlaysTheRecordedOrdersNotTheFrontEndsNewOnes) {
  RecordGame g;
  std::vector<std::string> homes = join_all(g, 4);
  set_orders(g.dir, busy_orders(homes, 1));
  Files before = g.files();
  ASSERT_EQ(crash_turn(g), 99);
  // Meanwhile the front end gathers the next turn's orders and edits the game.
  set_orders(g.dir, busy_orders(homes, 2));
  std::string next_orders = read_file(g.dir + "orders.data");
  write_file(g.dir + "detail.data", read_file(g.dir + "detail.data") + "noproduction\n");
  ProgramRun rec = g.admin({"recover"});
  ASSERT_EQ(rec.status, 0) << rec.out << rec.err;
  TurnRecord r = record_of(g.dir, 2);
  EXPECT_TRUE(r.finished);

  RecordGame ref;
  for (const auto& f : ref.host.game_files("rec")) std::filesystem::remove(ref.dir + f);
  std::filesystem::remove_all(ref.dir + "history");
  for (const auto& [name, bytes] : before) write_file(ref.dir + name, bytes);
  ASSERT_EQ(play_in_process(ref.host, "Rec", static_cast<unsigned>(r.seed)), 0);
  Files want = ref.files();
  want["orders.data"] = next_orders;
  want["detail.data"] = read_file(g.dir + "detail.data");
  EXPECT_EQ(g.files(), want) << "the turn as recorded; the new orders wait for the next turn";
}

TEST(RecordTest, LiveRunsLockIsNeverTaken) {
  RecordGame g;
  join_all(g, 2);
  // A run holding the lock: the file, and its flock held by a live process.
  std::string sem = g.host.config() + "corvanth.sem";
  int fd = ::open(sem.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    ::pause();  // inherits the lock and holds it until killed
    _exit(0);
  }
  ::close(fd);
  for (std::vector<std::string> args : {std::vector<std::string>{"recover"},
                                        {"rollback", "-turn", "1", "--yes"},
                                        {"prune", "-keep", "0"}}) {
    ProgramRun run = g.admin(args);
    EXPECT_EQ(run.status, 5) << args[0];
    EXPECT_NE(run.err.find("corvanth is running (it holds the lock " + sem + ")"), std::string::npos) << run.err;
    EXPECT_TRUE(file_present(sem)) << args[0] << " removed a live run's lock";
  }
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // Now it is a dead run's lock: recover takes it over and removes it.
  ProgramRun rec = g.admin({"recover"});
  EXPECT_EQ(rec.status, 0) << rec.err;
  EXPECT_NE(rec.out.find("was left by a run that ended: taken over"), std::string::npos) << rec.out;
  EXPECT_FALSE(file_present(sem));
}

TEST(RecordTest, InterruptedCreateIsAHalfMadeGameThatRecoverRemoves) {
  HostFixture host;
  std::string dir = host.add_game("rec", detail_text("Rec", {"planets 200"}));
  ProgramEnv env;
  env.set = {{"CORVANTH_FAULT_CALL", "80:exit"}};
  ProgramRun crash = run_program(CORVANTH_FAULTY_BIN, {"-path", host.config(), "create", "-game", "Rec"},
                                 host.root(), env);
  ASSERT_EQ(crash.status, 99) << crash.out;
  std::remove((host.config() + "corvanth.sem").c_str());
  const std::string half = "! Game \"Rec\" is half made (its create did not finish): run corvanth-admin "
                           "recover -game Rec\n";
  ProgramRun create = host.create("Rec");
  EXPECT_EQ(create.status, 11);
  EXPECT_EQ(create.out, host.load_transcript("Running game creation module", dir) + half);
  ProgramRun turn = host.run({"turn", "-game", "Rec"});
  EXPECT_EQ(turn.status, 11);
  EXPECT_EQ(turn.out, host.load_transcript(kLoad, dir) + half);

  ProgramRun rec = run_admin(host, {"recover", "-game", "Rec"});
  ASSERT_EQ(rec.status, 0) << rec.err;
  EXPECT_EQ(host.game_files("rec"), std::vector<std::string>{"detail.data"});
  ProgramRun again = host.create("Rec");
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(record_of(dir, 0).finished);
  EXPECT_EQ(host.run({"turn", "-game", "Rec"}).status, 0);
}

// kill -9 from outside at random moments of a long turn of a large game.
TEST(RecordTest, KillAtAnyMomentOfALongTurnIsRecoveredExactly) {
  // Under a wrapper such as valgrind every run is slow: a smaller game.
  const char* wrapper = std::getenv("CORVANTH_TEST_WRAPPER");
  bool wrapped = wrapper != nullptr && *wrapper != '\0';
  RecordGame g(wrapped ? 1000 : 4000, {"xmin -200", "xmax 200", "ymin -200", "ymax 200", "maxdist 400"});
  std::vector<std::string> homes = join_all(g, wrapped ? 60 : 300);
  set_orders(g.dir, busy_orders(homes, 1));
  ASSERT_EQ(g.turn().status, 0);
  std::remove((g.dir + "report.data").c_str());
  set_orders(g.dir, busy_orders(homes, 2));
  Files start = g.files();
  std::filesystem::path history = g.dir + "history";
  std::filesystem::path saved = g.host.root() + "/history.saved";
  std::filesystem::copy(history, saved, std::filesystem::copy_options::recursive);

  auto timed_turn = [&]() {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execl(CORVANTH_BIN, CORVANTH_BIN, "-path", g.host.config().c_str(), "turn", "-game", "Rec",
              static_cast<char*>(nullptr));
      _exit(127);
    }
    return std::make_pair(pid, t0);
  };
  auto [pid0, t0] = timed_turn();
  int status = 0;
  ::waitpid(pid0, &status, 0);
  long full_us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  TurnRecord clean = record_of(g.dir, 3);
  Files clean_files = g.files();

  std::mt19937 rng(12345);
  const char* all = std::getenv("CORVANTH_TEST_EXHAUSTIVE");
  int kills = all != nullptr && *all != '\0' ? 60 : (wrapped ? 2 : 8);
  for (int k = 0; k < kills; ++k) {
    std::filesystem::remove_all(history);
    std::filesystem::copy(saved, history, std::filesystem::copy_options::recursive);
    for (const auto& f : g.host.game_files("rec")) std::filesystem::remove(g.dir + f);
    for (const auto& [name, bytes] : start) write_file(g.dir + name, bytes);
    long at = std::uniform_int_distribution<long>(0, full_us)(rng);
    auto [pid, t] = timed_turn();
    std::this_thread::sleep_until(t + std::chrono::microseconds(at));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    std::string what = "killed after " + std::to_string(at) + " of " + std::to_string(full_us) + " us";
    ProgramRun rec = g.admin({"recover"});
    ASSERT_EQ(rec.status, 0) << what << "\n" << rec.out << rec.err;
    TurnRecord r;
    if (record_read(g.dir, 3, &r) != 0) {
      EXPECT_EQ(g.files(), start) << what;
      continue;
    }
    ASSERT_TRUE(r.finished) << what;
    Files now = g.files();
    if (r.seed == clean.seed) {
      EXPECT_EQ(now, clean_files) << what;
    } else {
      // Another second, another seed: the same turn in this process with it.
      RecordGame ref(1);
      for (const auto& f : ref.host.game_files("rec")) std::filesystem::remove(ref.dir + f);
      for (const auto& [name, bytes] : start) write_file(ref.dir + name, bytes);
      ASSERT_EQ(play_in_process(ref.host, "Rec", static_cast<unsigned>(r.seed)), 0);
      EXPECT_EQ(now, ref.files()) << what;
    }
  }
}

// A game of many turns played through the program.
struct LongGame {
  explicit LongGame(int turns) {
    homes = join_all(g, 12);
    for (int t = 1; t <= turns; ++t) {
      set_orders(g.dir, busy_orders(homes, t));
      ProgramRun run = g.turn();
      EXPECT_EQ(run.status, 0) << run.out;
      if (t < turns) std::remove((g.dir + "report.data").c_str());
    }
  }
  RecordGame g;
  std::vector<std::string> homes;
};

TEST(RecordTest, ReplayOfEveryTurnIsIdenticalAndAHandEditShows) {
  // 25 turns (10 under a wrapper such as valgrind, where every run is slow).
  const char* wrapper = std::getenv("CORVANTH_TEST_WRAPPER");
  const long played = wrapper != nullptr && *wrapper != '\0' ? 10 : 25;
  LongGame game(static_cast<int>(played));
  RecordGame& g = game.g;
  const long last = played + 1;  // the joins are turn 1
  std::vector<long> turns;
  ASSERT_TRUE(record_list(g.dir, &turns));
  ASSERT_EQ(static_cast<long>(turns.size()), last + 1);
  for (long t = 1; t <= last; ++t) {
    ProgramRun run = g.admin({"replay", "-turn", std::to_string(t)});
    EXPECT_EQ(run.status, 0) << "turn " << t << ": " << run.out << run.err;
    EXPECT_EQ(run.out, "identical\n") << "turn " << t;
  }
  ProgramRun history = g.admin({"history"});
  EXPECT_EQ(history.status, 0);
  EXPECT_NE(history.out.find("   " + std::to_string(last) + "  "), std::string::npos) << history.out;
  EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), last + 2) << history.out;

  // A game table edited in place shows as the difference of the latest
  // turn; a record edited by hand is refused, naming the file, whichever
  // turn's replay reads it (its own, or the one before, whose outcome it holds).
  struct Edit {
    const char* what;
    long turn;
    std::string file;  // in the record of `turn`, or of the game when it starts with '/'
    long replayed;
    int status;
    std::string expected;  // the start of the output, or a part of the error
  };
  const std::string on_record = g.dir + "history/";
  const Edit edits[] = {
      {"a planet's ships in the game", last, "/planet.data", last, 1,
       "turn " + std::to_string(last) + " differs: planet.data: differs at byte "},
      {"the planet index in the game", last, "/planet.index", last, 1,
       "turn " + std::to_string(last) + " differs: planet.index: differs at byte "},
      {"a planet's ships in a record", 5, "planet.data", 4, 10,
       on_record + "0005/ does not match its manifest: planet.data: bytes differ"},
      {"the same record's own turn", 5, "planet.data", 5, 10,
       on_record + "0005/ does not match its manifest: planet.data: bytes differ"},
      {"the report on record", 6, "report.data", 6, 10,
       on_record + "0006/ does not match its manifest: report.data: bytes differ"},
      {"an order on record", 7, "orders.data", 7, 10,
       on_record + "0007/ does not match its manifest: orders.data: bytes differ"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    std::string name = e.file[0] == '/' ? g.dir + e.file.substr(1) : record_file(g.dir, e.turn, e.file.c_str());
    std::string bytes = read_file(name);
    std::string edited = bytes;
    std::size_t at = e.file.find("planet") != std::string::npos ? 8 + 44 * 3 + 40 : bytes.size() - 3;
    if (e.file == "/planet.index") at = 8 + 20 * 2 + 5;
    edited[at] = static_cast<char>(edited[at] ^ 0x41);
    // In place, as an editor or a bad disk would.
    {
      std::filesystem::permissions(name, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      std::FILE* f = std::fopen(name.c_str(), "r+b");
      ASSERT_NE(f, nullptr) << name;
      ASSERT_EQ(std::fwrite(edited.data(), 1, edited.size(), f), edited.size());
      std::fclose(f);
    }
    ProgramRun run = g.admin({"replay", "-turn", std::to_string(e.replayed)});
    EXPECT_EQ(run.status, e.status) << run.out << run.err;
    if (e.status == 1) {
      EXPECT_EQ(run.out.rfind(e.expected, 0), 0u) << run.out;
    } else {
      EXPECT_NE(run.err.find(e.expected), std::string::npos) << run.err;
    }
    std::FILE* f = std::fopen(name.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
}

TEST(RecordTest, RollbackThenTheSameTurnWithItsSeedIsTheFirstRun) {
  LongGame game(6);
  RecordGame& g = game.g;
  std::remove((g.dir + "report.data").c_str());
  TurnRecord fifth = record_of(g.dir, 5);
  Files before_fifth = dir_contents(fifth.dir);
  Files after_fifth = dir_contents(record_dir(g.dir, 6));
  std::string report_fifth = read_file(fifth.dir + "report.data");
  std::string orders_fifth = read_file(fifth.dir + "orders.data");

  ProgramRun no = g.admin({"rollback", "-turn", "5"}, "n\n");
  EXPECT_NE(no.status, 0);
  EXPECT_NE(no.out.find("back to just before turn 5? Its turns 5 to 7 will be moved aside."),
            std::string::npos)
      << no.out;
  EXPECT_TRUE(record_of(g.dir, 7).finished) << "not confirmed: nothing changed";

  ProgramRun run = g.admin({"rollback", "-turn", "5", "--yes"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<long> turns;
  ASSERT_TRUE(record_list(g.dir, &turns));
  EXPECT_EQ(turns, (std::vector<long>{0, 1, 2, 3, 4}));
  for (const char* t : kRecordTables) EXPECT_EQ(read_file(g.dir + t), before_fifth.at(t)) << t;
  EXPECT_EQ(read_file(g.dir + "orders.data"), orders_fifth) << "turn 5's orders, to change and play again";
  EXPECT_FALSE(file_present(g.dir + "report.data"));
  bool aside = false;
  for (const auto& e : std::filesystem::directory_iterator(g.dir + "history")) {
    if (e.path().filename().string().rfind("undone-0005-", 0) == 0) {
      aside = file_present(e.path().string() + "/0007/finished") && file_present(e.path().string() + "/0005/record");
    }
  }
  EXPECT_TRUE(aside) << "the later records are kept aside";

  ASSERT_EQ(play_in_process(g.host, "Rec", static_cast<unsigned>(fifth.seed)), 0);
  for (const char* t : kRecordTables) EXPECT_EQ(read_file(g.dir + t), after_fifth.at(t)) << t;
  EXPECT_EQ(read_file(g.dir + "report.data"), report_fifth);
  EXPECT_TRUE(record_of(g.dir, 5).finished);
  // One turn rolled back is named as one.
  std::remove((g.dir + "report.data").c_str());
  ProgramRun one = g.admin({"rollback", "-turn", "5", "--yes"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("is back before turn 5; turn 5 moved to "), std::string::npos) << one.out;
}

TEST(RecordTest, ReportOfAFinishedTurnIsWrittenAgainAndPruneKeepsTheLast) {
  LongGame game(4);
  RecordGame& g = game.g;
  std::string latest = read_file(g.dir + "report.data");
  ProgramRun exists = g.admin({"report", "-turn", "5"});
  EXPECT_EQ(exists.status, 5) << "report.data is not yet delivered";
  std::remove((g.dir + "report.data").c_str());
  ASSERT_EQ(g.admin({"report", "-turn", "5"}).status, 0);
  EXPECT_EQ(read_file(g.dir + "report.data"), latest);
  std::string copy = g.host.root() + "/turn3.data";
  ASSERT_EQ(g.admin({"report", "-turn", "3", "-o", copy}).status, 0);
  EXPECT_EQ(read_file(copy), read_file(record_file(g.dir, 3, "report.data")));
  EXPECT_EQ(g.admin({"report", "-turn", "9"}).status, 2);

  ProgramRun prune = g.admin({"prune", "-keep", "2"});
  ASSERT_EQ(prune.status, 0) << prune.err;
  std::vector<long> turns;
  ASSERT_TRUE(record_list(g.dir, &turns));
  EXPECT_EQ(turns, (std::vector<long>{4, 5}));
  EXPECT_EQ(g.admin({"replay", "-turn", "5"}).out, "identical\n");
}

// ---------------------------------------------------------------- repairs

// Damages one index of the game in `dir` the way a bad disk might: two
// planet entries swapped, or the fleets index cut inside an entry.
void damage_index(const std::string& dir, const std::string& table) {
  std::string name = dir + table + ".index";
  std::string bytes = read_file(name);
  ASSERT_GE(bytes.size(), table == "planet" ? 68u : 16u) << name;
  if (table == "planet") {
    std::swap_ranges(bytes.begin() + 8, bytes.begin() + 28, bytes.begin() + 48);
  } else {
    bytes.resize(bytes.size() - 3);
  }
  write_file(name, bytes);
}

// The front end's part between turns: the report delivered and removed,
// the orders of turn `t` written.
void deliver_and_order(LongGame& game, int t) {
  std::remove((game.g.dir + "report.data").c_str());
  set_orders(game.g.dir, busy_orders(game.homes, t));
}

// A turn through the program, which must succeed.
void play_turn(const RecordGame& g) {
  ProgramRun run = g.turn();
  ASSERT_EQ(run.status, 0) << run.out;
}

// The repair records in the game's history/, and those moved aside.
std::vector<std::string> history_names(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir + "history")) {
    std::string n = e.path().filename().string();
    if (e.is_directory() && n.rfind(prefix, 0) == 0) {
      out.push_back(std::filesystem::relative(e.path(), dir + "history").string());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RecordTest, RollbackOfTheTurnToComeUndoesTheRepairsSinceTheLatestTurn) {
  LongGame game(2);  // turns 1 to 3 on record
  RecordGame& g = game.g;
  damage_index(g.dir, "planet");
  const Files before = g.files();
  ASSERT_EQ(g.admin({"check"}).status, 1);
  ProgramRun first = g.admin({"repair"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.out.find("corvanth-admin rollback -turn 4 (or repair --undo) puts them back"),
            std::string::npos)
      << first.out;
  damage_index(g.dir, "fleets");  // a second fault, a second repair, no turn between
  ASSERT_EQ(g.admin({"repair"}).status, 0);
  ASSERT_EQ(g.admin({"check"}).status, 0);
  const Files repaired = g.files();

  ProgramRun history = g.admin({"history"});
  EXPECT_EQ(history.status, 0) << history.err;
  EXPECT_NE(history.out.find("repair of planet.index; rollback -turn 4 undoes it\n"),
            std::string::npos)
      << history.out;
  EXPECT_NE(history.out.find("repair of fleets.index; rollback -turn 4 undoes it\n"),
            std::string::npos)
      << history.out;

  ProgramRun no = g.admin({"rollback", "-turn", "4"}, "n\n");
  EXPECT_EQ(no.status, 10);
  EXPECT_NE(no.out.find("Undo the repairs made in game \"Rec\" since turn 3 (2 repairs)?"),
            std::string::npos)
      << no.out;
  EXPECT_EQ(g.files(), repaired) << "not confirmed: nothing changed";

  ProgramRun run = g.admin({"rollback", "-turn", "4"}, "y\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(g.files(), before) << "every file as before the first repair, byte for byte";
  EXPECT_EQ(g.admin({"check"}).status, 1);
  EXPECT_TRUE(history_names(g.dir, "repair-").size() == 2 &&
              history_names(g.dir, "undone-0004-").size() == 1)
      << "both repairs are kept aside";
  for (const std::string& r : history_names(g.dir, "repair-")) {
    EXPECT_EQ(r.rfind("undone-0004-", 0), 0u) << r;
  }
  std::vector<long> turns;
  ASSERT_TRUE(record_list(g.dir, &turns));
  EXPECT_EQ(turns, (std::vector<long>{0, 1, 2, 3})) << "the turns stay as played";

  ProgramRun again = g.admin({"rollback", "-turn", "4", "--yes"});
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("no repair was made since turn 3"), std::string::npos) << again.err;
  EXPECT_EQ(g.files(), before);

  // repair --undo undoes the latest repair alone.
  ASSERT_EQ(g.admin({"repair"}).status, 0);
  ASSERT_EQ(g.admin({"repair", "--undo"}).status, 0);
  EXPECT_EQ(g.files(), before);
  EXPECT_EQ(history_names(g.dir, "undone-repair-0003-").size(), 1u);
}

TEST(RecordTest, RollbackToBeforeARepairGivesTheGameAsItWasThen) {
  LongGame game(2);  // turns 1 to 3
  RecordGame& g = game.g;
  // The front end delivered turn 3 and wrote turn 4's orders; then the disk
  // damaged an index.  That is the game the rollback must give back.
  deliver_and_order(game, 4);
  damage_index(g.dir, "planet");
  const Files at_the_repair = g.files();
  ASSERT_EQ(g.admin({"repair"}).status, 0);
  play_turn(g);  // turn 4
  deliver_and_order(game, 5);
  damage_index(g.dir, "fleets");
  ASSERT_EQ(g.admin({"repair"}).status, 0);  // after turn 4
  play_turn(g);  // turn 5
  const Files after_fourth = dir_contents(record_dir(g.dir, 5));
  const TurnRecord fourth = record_of(g.dir, 4);
  const Files before_fourth = dir_contents(fourth.dir);
  const Files before_undo = g.files();

  ProgramRun undo = g.admin({"repair", "--undo"});
  EXPECT_EQ(undo.status, 10);
  EXPECT_NE(undo.err.find("rollback -turn 5 puts the game back to before that turn"),
            std::string::npos)
      << undo.err;
  EXPECT_EQ(g.files(), before_undo) << "a turn was played since: --undo changes nothing";

  // Back before turn 4: the repair after turn 4 goes aside with turns 4 and
  // 5; the one after turn 3 came before turn 4 and stays.
  ProgramRun back = g.admin({"rollback", "-turn", "4", "--yes"});
  ASSERT_EQ(back.status, 0) << back.out << back.err;
  EXPECT_NE(back.out.find("turns 4 to 5 and 1 repair moved to"), std::string::npos) << back.out;
  std::vector<long> turns;
  ASSERT_TRUE(record_list(g.dir, &turns));
  EXPECT_EQ(turns, (std::vector<long>{0, 1, 2, 3}));
  std::vector<std::string> repairs = history_names(g.dir, "repair-");
  ASSERT_EQ(repairs.size(), 2u);
  EXPECT_EQ(repairs[0].rfind("repair-0003-", 0), 0u) << repairs[0];
  EXPECT_EQ(repairs[1].rfind("undone-0004-", 0), 0u) << repairs[1];
  EXPECT_NE(repairs[1].find("/repair-0004-"), std::string::npos) << repairs[1];
  for (const char* t : kRecordTables) EXPECT_EQ(read_file(g.dir + t), before_fourth.at(t)) << t;

  // And once more: the turn to come is turn 4 again, so the repair after
  // turn 3 is undone: the game as it was when that repair began.
  ProgramRun before_repair = g.admin({"rollback", "-turn", "4", "--yes"});
  ASSERT_EQ(before_repair.status, 0) << before_repair.out << before_repair.err;
  EXPECT_EQ(g.files(), at_the_repair);

  // Repaired again and turn 4 played with its recorded seed: the turn 4 that
  // was undone, byte for byte.
  ASSERT_EQ(g.admin({"repair"}).status, 0);
  ASSERT_EQ(play_in_process(g.host, "Rec", static_cast<unsigned>(fourth.seed)), 0);
  for (const char* t : kRecordTables) EXPECT_EQ(read_file(g.dir + t), after_fourth.at(t)) << t;
}

TEST(RecordTest, PruneRemovesTheRepairsNoRollbackCanReachAndKeepsTheOthers) {
  LongGame game(2);  // turns 1 to 3
  RecordGame& g = game.g;
  damage_index(g.dir, "planet");
  ASSERT_EQ(g.admin({"repair"}).status, 0);  // after turn 3
  for (int t : {4, 5}) {
    deliver_and_order(game, t);
    play_turn(g);
  }
  damage_index(g.dir, "planet");
  const Files before = g.files();
  ASSERT_EQ(g.admin({"repair"}).status, 0);  // after turn 5

  ProgramRun prune = g.admin({"prune", "-keep", "2"});
  ASSERT_EQ(prune.status, 0) << prune.err;
  EXPECT_EQ(prune.out, "removed 4 records, kept 2\nremoved 1 repair record made before turn 4\n");
  std::vector<std::string> repairs = history_names(g.dir, "repair-");
  ASSERT_EQ(repairs.size(), 1u);
  EXPECT_EQ(repairs[0].rfind("repair-0005-", 0), 0u) << repairs[0];
  ASSERT_EQ(g.admin({"rollback", "-turn", "6", "--yes"}).status, 0);
  EXPECT_EQ(g.files(), before);
}

}  // namespace

namespace {

// A hand edit of a record: what is done to one of its files, and what the
// readers then say about the file.
struct RecordEdit {
  const char* what;
  const char* file;
  void (*edit)(const std::string& path);
  const char* says;  // what differs, after "<file>: "
};

// Rewrites `path` with `bytes`, read-only file or not.
void overwrite(const std::string& path, const std::string& bytes) {
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  write_file(path, bytes);
}

const RecordEdit kRecordEdits[] = {
    {"a truncated table", "planet.data", [](const std::string& p) { std::filesystem::resize_file(p, 100); },
     "size 100, manifest says "},
    {"the orders removed", "orders.data", [](const std::string& p) { std::filesystem::remove(p); }, "missing"},
    {"the seed edited", "record",
     [](const std::string& p) {
       std::string text = read_file(p);
       std::size_t at = text.find("seed ") + 5;
       text[at] = text[at] == '1' ? '2' : '1';
       overwrite(p, text);
     },
     "bytes differ from the manifest's checksum"},
    {"a byte flipped", "planet.index",
     [](const std::string& p) {
       std::string bytes = read_file(p);
       bytes.at(20) = static_cast<char>(bytes.at(20) ^ 1);
       overwrite(p, bytes);
     },
     "bytes differ from the manifest's checksum"},
    {"a symbolic link in its place", "planet.data",
     [](const std::string& p) {
       std::string bytes = read_file(p);
       write_file(p + ".elsewhere", bytes);
       std::filesystem::remove(p);
       std::filesystem::create_symlink(p + ".elsewhere", p);
     },
     "a symbolic link, not a plain file"},
};

// Puts the record directory `dir` back as `files` (name -> bytes) holds it.
void put_record_back(const std::string& dir, const Files& files) {
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename() != "finished") std::filesystem::remove(e.path());
  }
  for (const auto& [name, bytes] : files) {
    if (name != "finished") write_file(dir + name, bytes);
  }
}

TEST(RecordTest, ARecordEditedByHandIsRefusedByRecoverNamingTheFile) {
  for (const RecordEdit& e : kRecordEdits) {
    SCOPED_TRACE(e.what);
    RecordGame g;
    std::vector<std::string> homes = join_all(g, 3);
    set_orders(g.dir, busy_orders(homes, 1));
    ASSERT_EQ(crash_turn(g), 99);
    std::remove((g.host.config() + "corvanth.sem").c_str());
    TurnRecord r = record_of(g.dir, 2);
    ASSERT_FALSE(r.finished);
    Files kept = dir_contents(r.dir);
    e.edit(r.dir + e.file);
    Files broken = g.files();
    ProgramRun rec = g.admin({"recover"});
    EXPECT_EQ(rec.status, RC_BAD) << rec.out << rec.err;
    EXPECT_NE(rec.err.find(r.dir + " does not match its manifest: " + e.file + ": " + e.says), std::string::npos)
        << rec.err;
    EXPECT_NE(rec.err.find("nothing was restored"), std::string::npos) << rec.err;
    EXPECT_EQ(g.files(), broken) << "nothing restored or played";
    EXPECT_FALSE(record_of(g.dir, 2).finished);
    // The record as it was: recover plays the turn.
    put_record_back(r.dir, kept);
    rec = g.admin({"recover"});
    EXPECT_EQ(rec.status, 0) << rec.out << rec.err;
    EXPECT_TRUE(record_of(g.dir, 2).finished);
  }
}

TEST(RecordTest, ARecordEditedByHandIsRefusedByTheViewsAndNamedByCheck) {
  RecordGame g;
  std::vector<std::string> homes = join_all(g, 3);
  set_orders(g.dir, busy_orders(homes, 1));
  ASSERT_EQ(g.turn().status, 0);
  ProgramRun sound = g.admin({"check"});
  ASSERT_EQ(sound.status, 0) << sound.out << sound.err;
  TempDir out;
  TurnRecord r = record_of(g.dir, 1);
  // Records may share a file the game left alone between them: an edit in
  // place may reach several, so all are put back after each.
  std::map<std::string, Files> kept;
  for (long t : {0L, 1L, 2L}) kept[record_dir(g.dir, t)] = dir_contents(record_dir(g.dir, t));
  for (const RecordEdit& e : kRecordEdits) {
    SCOPED_TRACE(e.what);
    e.edit(r.dir + e.file);
    const std::string named = r.dir + " does not match its manifest: " + e.file + ": " + e.says;
    for (const std::vector<std::string>& view :
         {std::vector<std::string>{"report", "-turn", "1", "-o", out.file("r.data")},
          std::vector<std::string>{"map", "-turn", "1", "-o", out.file("m.svg")},
          std::vector<std::string>{"replay", "-turn", "1"}}) {
      SCOPED_TRACE(view[0]);
      ProgramRun run = g.admin(view);
      EXPECT_EQ(run.status, RC_BAD) << run.out << run.err;
      EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    }
    EXPECT_FALSE(file_present(out.file("r.data")));
    EXPECT_FALSE(file_present(out.file("m.svg")));
    ProgramRun check = g.admin({"check"});
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_NE(check.out.find(r.dir + e.file + ": " + e.says), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("the record of turn 1 does not match its manifest"), std::string::npos) << check.out;
    for (const auto& [dir, files] : kept) put_record_back(dir, files);
    EXPECT_EQ(g.admin({"check"}).status, 0);
  }
}

TEST(RecordTest, NoFileUnderHistoryIsEverAFileOfTheGame) {
  // After every turn of a long game (and the joins): no record file is a name of a game file, and every
  // record matches its manifest.
  RecordGame g;
  std::vector<std::string> homes = join_all(g, 4);
  auto check_apart = [&g](int after) {
    std::set<std::pair<dev_t, ino_t>> live;
    for (const auto& e : std::filesystem::directory_iterator(g.dir)) {
      struct stat st;
      if (::lstat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) live.insert({st.st_dev, st.st_ino});
    }
    for (const auto& e : std::filesystem::recursive_directory_iterator(g.dir + "history")) {
      struct stat st;
      ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
      if (!S_ISREG(st.st_mode)) continue;
      EXPECT_EQ(live.count({st.st_dev, st.st_ino}), 0u) << "after turn " << after << ": " << e.path();
    }
    std::vector<long> turns;
    ASSERT_TRUE(record_list(g.dir, &turns));
    for (long t : turns) {
      ManifestCheck c = record_verify(record_of(g.dir, t));
      EXPECT_TRUE(c.ok()) << "after turn " << after << ", record " << t << ": " << c.message();
    }
  };
  check_apart(1);
  for (int t = 2; t <= 14; ++t) {
    set_orders(g.dir, busy_orders(homes, t));
    ASSERT_EQ(g.turn().status, 0);
    check_apart(t);
    // The front end takes the report away.
    std::remove((g.dir + "report.data").c_str());
  }
}

}  // namespace

namespace {

// A model of what a power cut leaves on the disk: what each file held when
// it was last synced, and which names each directory held when it was last
// synced; anything else (new bytes, new names) is lost.  A file that was
// never synced since it was made keeps a name (where its directory was
// synced) but none of its bytes.
class PowerCut {
 public:
  using Key = std::pair<dev_t, ino_t>;
  struct Entry {
    Key key;
    bool dir = false;
  };
  struct Node {
    bool dir = false;
    std::string bytes;
    std::map<std::string, Entry> entries;
  };

  // Everything under `game_dir` is on the disk as it stands now.
  explicit PowerCut(const std::string& game_dir) : root_(game_dir.substr(0, game_dir.size() - 1)) {
    struct stat st;
    EXPECT_EQ(::lstat(root_.c_str(), &st), 0);
    root_key_ = {st.st_dev, st.st_ino};
    scan(root_);
  }

  // Plays on with the system's calls, counting the syncs; just before the
  // sync `cut_at` (1 the first) the disk as the cut leaves it is written
  // into `out` (a directory ending in '/') and the process ends (status 0).
  void arm(long cut_at, const std::string& out) {
    g_cut = this;
    cut_at_ = cut_at;
    out_ = out;
    calls_ = file_system_calls();
    calls_.fsync = [](int fd) { return g_cut->sync(fd, file_system_calls().fsync); };
    calls_.fdatasync = [](int fd) { return g_cut->sync(fd, file_system_calls().fdatasync); };
    file_calls_set(&calls_);
  }

 private:
  static std::optional<Node> node_at(const std::string& path, bool deep, std::map<Key, Node>* into) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    Node n;
    if (S_ISDIR(st.st_mode)) {
      n.dir = true;
      for (const auto& e : std::filesystem::directory_iterator(path)) {
        struct stat es;
        if (::lstat(e.path().c_str(), &es) != 0 || !(S_ISREG(es.st_mode) || S_ISDIR(es.st_mode))) continue;
        n.entries[e.path().filename().string()] = Entry{{es.st_dev, es.st_ino}, S_ISDIR(es.st_mode)};
        if (deep) {
          if (auto sub = node_at(e.path().string(), true, into)) (*into)[{es.st_dev, es.st_ino}] = *sub;
        }
      }
    } else if (S_ISREG(st.st_mode)) {
      n.bytes = read_file(path);
    } else {
      return std::nullopt;
    }
    return n;
  }
  void scan(const std::string& path) {
    if (auto n = node_at(path, true, &initial_)) initial_[root_key_] = *n;
  }
  int sync(int fd, int (*real)(int)) {
    if (++syncs_ == cut_at_) {
      write_out(root_key_, true, out_);
      std::fflush(nullptr);
      _exit(0);
    }
    int rc = real(fd);
    struct stat st;
    if (rc == 0 && ::fstat(fd, &st) == 0) {
      std::string proc = "/proc/self/fd/" + std::to_string(fd);
      if (auto n = node_at(proc, false, nullptr)) durable_[{st.st_dev, st.st_ino}] = *n;
    }
    return rc;
  }
  // The node `key` as the disk holds it.
  Node on_disk(const Key& key, bool dir) const {
    if (auto d = durable_.find(key); d != durable_.end()) return d->second;
    if (auto i = initial_.find(key); i != initial_.end()) return i->second;
    Node fresh;  // made and never synced: no bytes, no names
    fresh.dir = dir;
    return fresh;
  }
  void write_out(const Key& key, bool dir, const std::string& path) const {
    Node n = on_disk(key, dir);
    if (!n.dir) {
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (f == nullptr) _exit(3);
      std::fwrite(n.bytes.data(), 1, n.bytes.size(), f);
      std::fclose(f);
      return;
    }
    ::mkdir(path.c_str(), 0777);
    for (const auto& [name, e] : n.entries) write_out(e.key, e.dir, path + (path.back() == '/' ? "" : "/") + name);
  }

  static inline PowerCut* g_cut = nullptr;
  std::string root_;
  Key root_key_;
  std::map<Key, Node> initial_;
  std::map<Key, Node> durable_;
  long syncs_ = 0;
  long cut_at_ = 0;
  std::string out_;
  FileCalls calls_{};
};

TEST(RecordTest, ATurnCutOffByAPowerLossAtAnySyncIsRecoveredExactly) {
  // The turn as it now runs, cut off just before each of its syncs in turn
  // (every sync point; a power loss drops whatever was not synced), then
  // recover: the game is exactly the one the uninterrupted turn leaves, its
  // record finished and sound.  Where the cut left no record of the turn,
  // it never happened, and playing it gives that game.
  constexpr unsigned kSeed = 4242;
  RecordGame g;
  std::vector<std::string> homes = join_all(g, 4);
  set_orders(g.dir, busy_orders(homes, 1));
  Files start = g.files();
  // Another game of the same name made as `g` stands now, records included.
  auto copy_of_start = [&g, &start](RecordGame& to) {
    for (const auto& [name, bytes] : start) write_file(to.dir + name, bytes);
    std::filesystem::remove_all(to.dir + "history");
    std::filesystem::copy(g.dir + "history", to.dir + "history", std::filesystem::copy_options::recursive);
  };
  RecordGame whole;
  copy_of_start(whole);
  ASSERT_EQ(play_in_process(whole.host, "Rec", kSeed), 0);
  const Files want = whole.files();

  long cuts = 0;
  for (long k = 1;; ++k) {
    SCOPED_TRACE("cut before sync " + std::to_string(k));
    RecordGame play;
    copy_of_start(play);
    RecordGame cut;
    std::filesystem::remove_all(cut.dir);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PowerCut disk(play.dir);
      disk.arm(k, cut.dir);
      int rc = play_in_process(play.host, "Rec", kSeed);
      _exit(rc == 0 ? 1 : 2);  // the turn ran to its end without the cut
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 1) break;
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the model could not write the disk out";
    ++cuts;
    ProgramRun rec = cut.admin({"recover"});
    ASSERT_EQ(rec.status, 0) << rec.out << rec.err;
    TurnRecord latest;
    ASSERT_EQ(record_latest(cut.dir, &latest), 0);
    if (latest.turn < 2) {
      EXPECT_EQ(cut.files(), start) << "no record of the turn, so nothing of it";
      ASSERT_EQ(play_in_process(cut.host, "Rec", kSeed), 0);
    }
    EXPECT_EQ(cut.files(), want);
    TurnRecord r = record_of(cut.dir, 2);
    EXPECT_TRUE(r.finished);
    ManifestCheck check = record_verify(r);
    EXPECT_TRUE(check.ok()) << check.message();
  }
  EXPECT_GT(cuts, 10) << "the turn syncs at its record, its tables, its report and its marker";
}

}  // namespace
