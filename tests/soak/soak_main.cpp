// A long game played through the built corvanth program: empires join at
// different times, send fleets, scout, fight, write and resign, with their
// orders written through the orders module.  After every turn the driver
// checks the game: every index sorted and consistent with its data file, no
// scratch or position-map file left, every report record well formed, and the
// ships of the galaxy accounted for exactly: the previous total, plus what the
// planets built, plus what joins gave their home planets, less the losses that
// the battle reports show and the fleets that resigned empires lost.
//
// Usage: corvanth_soak [--turns N] [--empires N] [--seed N] [--keep]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/orders.h"
#include "exchange/report.h"
#include "support/exchange_text.h"
#include "support/table_check.h"
#include "support/testfs.h"
#include "util/name.h"
#include "util/result.h"

// POSIX leaves it to the program to declare environ; run_quickly hands it to posix_spawn so that
// the child gets this process's environment.
extern char** environ;

namespace {

// The defaults hold for a run without arguments. One seed drives one random sequence, so a repeat
// with the same options and the same game states gives the same orders.
struct Options {
  long turns = 1000;
  int empires = 24;
  unsigned seed = 1;
  bool keep = false;  // leave the game directory in place
};

// An empty owner means that nobody holds the planet, and main then counts no production for it.
struct Planet {
  std::string owner;
  int x = 0;
  int y = 0;
  int production = 0;
  long long ships = 0;
};

struct Fleet {
  std::string owner;
  std::string origin;
  std::string destination;
  long long ships = 0;
};

// A snapshot of the game between two turns. Player chooses orders from it, read_report replays
// arrivals against it, and main compares the totals of two of them.
struct State {
  std::map<std::string, Planet> planets;  // by stored name
  std::map<int32_t, Fleet> fleets;        // live ones, by number
  std::vector<std::string> empires;       // live ones

  // Counts ships on planets and ships in flight together, so launching or landing a fleet without
  // a battle leaves the total unchanged.
  long long ships() const {
    long long total = 0;
    for (const auto& [name, p] : planets) total += p.ships;
    for (const auto& [number, f] : fleets) total += f.ships;
    return total;
  }
};

// std::exit does not destroy main's local objects, so the TempDir is not removed and the failed
// game stays on disk to be looked at. Status 1 marks a failed check, while parse uses 2 for bad
// arguments.
[[noreturn]] void fail(long turn, const std::string& what) {
  std::fprintf(stderr, "soak: turn %ld: %s\n", turn, what.c_str());
  std::exit(1);
}

// The game as its files hold it between turns, read through the modules.
State read_state(const std::string& dir, long turn) {
  State s;
  if (planet_open(dir.c_str()) != RC_OK) fail(turn, "planet pair does not open");
  planet p{};
  char name[NAME_SIZE];
  char owner[NAME_SIZE];
  for (int rc = planet_first(&p, FILE_ORDER); rc == RC_OK; rc = planet_next(&p, FILE_ORDER)) {
    planet_get_name(name, &p);
    planet_get_owner(owner, &p);
    location loc = planet_get_location(&p);
    s.planets[name] = {owner, loc.x, loc.y, planet_get_production(&p), planet_get_ships(&p)};
  }
  planet_close();
  if (fleets_open(dir.c_str()) != RC_OK) fail(turn, "fleet pair does not open");
  fleet f{};
  char origin[NAME_SIZE];
  char destination[NAME_SIZE];
  for (int rc = fleets_first(&f, FILE_ORDER); rc == RC_OK; rc = fleets_next(&f, FILE_ORDER)) {
    // A walk in file order can still meet deleted records. Counting one would add ships that no
    // longer exist to the total.
    if (fleets_deleted(&f) != 0) continue;
    fleets_get_owner(owner, &f);
    fleets_get_origin(origin, &f);
    fleets_get_destination(destination, &f);
    s.fleets[fleets_get_number(&f)] = {owner, origin, destination, fleets_get_ships(&f)};
  }
  fleets_close();
  if (empire_open(dir.c_str()) != RC_OK) fail(turn, "empire pair does not open");
  empire e{};
  // Key order fixes the order of the empires vector, and with it which empire gets which random
  // draw in Player::orders.
  for (int rc = empire_first(&e, KEY_ORDER); rc == RC_OK; rc = empire_next(&e, KEY_ORDER)) {
    if (empire_deleted(&e) != 0) continue;
    empire_get_name(name, &e);
    s.empires.push_back(name);
  }
  empire_close();
  return s;
}

// The larger of the two axis differences, so a diagonal step costs the same as a straight one:
// from (0,0) to (3,-5) is 5.
int distance(const Planet& a, const Planet& b) {
  return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// The orders of one turn, chosen at random from the state before it.
class Player {
 public:
  Player(const Options& o, int maxdist) : opt_(o), maxdist_(maxdist), rng_(o.seed) {}

  // Empire i joins at turn 1 + 4i; every fifth resigns 150 turns later and
  // comes back under a new name 40 turns after that.
  std::vector<order> orders(long turn, const State& s, std::vector<std::string>* resigning) {
    std::vector<order> out;
    for (int i = 0; i < opt_.empires; ++i) {
      long joins = 1 + 4L * i;
      if (turn == joins) out.push_back(make_order::join(i, name_of("E", i)));
      if (i % 5 == 4 && turn == joins + 150) resigning->push_back(name_of("E", i));
      if (i % 5 == 4 && turn == joins + 190)
        out.push_back(make_order::join(100 + i, name_of("N", i)));
    }
    for (const std::string& r : *resigning) out.push_back(make_order::resign(r));
    std::vector<std::string> names;
    for (const auto& [n, p] : s.planets) names.push_back(n);
    for (const std::string& e : s.empires) {
      // main takes resignation losses from fleets that were in flight before the turn, so a fleet
      // launched in the turn of resigning would fall outside that count.
      if (is_in(*resigning, e)) continue;
      for (const auto& [n, p] : s.planets) {
        // The random draw comes last, so it is made just for planets the empire owns with at least
        // two ships; about one in four of those goes on to pick a target.
        if (p.owner != e || p.ships < 2 || pick(4) != 0) continue;
        const std::string& target = names[pick(static_cast<int>(names.size()))];
        // Nothing excludes the source planet itself as a target, since its distance is 0. Targets
        // out of range are dropped without another draw.
        if (distance(p, s.planets.at(target)) > maxdist_) continue;
        bool scout = s.planets.at(target).owner != e && pick(3) == 0;
        // pick(n) gives 0 to n-1, so adding 1 gives 1 to n. A planet with 7 ships sends 1 to 7 and
        // may be emptied; one with 5000 sends at most 1000, which also keeps the count well inside
        // an int. A scout is a single ship sent to a planet the empire does not own.
        long long n_ships = scout ? 1 : 1 + pick(static_cast<int>(std::min(p.ships, 1000LL)));
        out.push_back(make_order::send(e, n, target, static_cast<int32_t>(n_ships)));
      }
      // Cases 0 to 5 each add one order and 6 to 11 add none, so an empire asks for something or
      // writes in about half of its turns.
      switch (pick(12)) {
        case 0:
          out.push_back(make_order::planets(e));
          break;
        case 1:
          out.push_back(make_order::fleets(e));
          break;
        case 2:
          out.push_back(make_order::map(e, names[pick(static_cast<int>(names.size()))]));
          break;
        case 3:
          out.push_back(make_order::write(e, "*", "to all from " + e));
          break;
        case 4:
          out.push_back(
              make_order::write(e, s.empires[pick(static_cast<int>(s.empires.size()))], "hi"));
          break;
        case 5:
          out.push_back(make_order::write(e, "Nobody", "lost"));
          break;
        default:
          break;
      }
    }
    if (turn % 50 == 0) out.push_back(make_order::send("E00", "Nowhere", "Mu", 5));  // refused
    // The name differs from E00 in case alone, so the refusal depends on names being compared
    // without regard to case. E00 never resigns, because 0 % 5 is not 4.
    if (turn % 97 == 0) out.push_back(make_order::join(999, "e00"));  // refused: taken
    return out;
  }

 private:
  // Returns 0 to n-1, and 0 for n of 1 or less without advancing the generator, which also avoids
  // a division by zero.
  int pick(int n) { return n <= 1 ? 0 : static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  static bool is_in(const std::vector<std::string>& v, const std::string& x) {
    for (const auto& y : v) {
      if (y == x) return true;
    }
    return false;
  }
  // Two digits give names such as E04 and N04. parse caps the number of empires at 99, so i stays
  // at 98 or below and the width holds.
  static std::string name_of(const char* prefix, int i) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%s%02d", prefix, i);
    return buf;
  }

  Options opt_;
  int maxdist_;
  std::mt19937 rng_;
};

// The directory must end in a slash, because file names are appended to it directly. The result of
// the removal is ignored, as there may be no old file.
void write_orders_file(const std::string& dir, const std::vector<order>& orders, long turn) {
  std::remove((dir + "orders.data").c_str());
  if (orders_create(dir.c_str()) != RC_OK || orders_open(dir.c_str()) != RC_OK) {
    fail(turn, "orders.data cannot be made");
  }
  for (const order& o : orders) {
    if (orders_append(&o) != RC_OK) fail(turn, "an order cannot be written");
  }
  orders_close();
}

bool one_of(char c, const char* set) {
  // strchr also finds the terminating zero of the set, so without the first test a zero character
  // would count as a member.
  return c != 0 && std::strchr(set, c) != nullptr;
}

// Reads report.data whole, checks every record, and works out what the turn
// did to the number of ships: battle losses, what joins gave, and which
// fleets arrived (so that a resignation's losses can be told).
struct TurnEffects {
  long long battle_losses = 0;
  long long join_gain = 0;
  std::vector<int32_t> arrived;
  long records = 0;
  long battles = 0;
  std::map<char, long> kinds;
};

// Replays the report on a copy of the planets' ships from before the turn. The copy takes in
// neither new launches nor production, so the sums balance only when arrivals are settled before
// both. Records must be taken in file order, since each arrival changes what the next one at that
// planet meets.
TurnEffects read_report(const std::string& dir, const State& before, long turn) {
  TurnEffects fx;
  if (report_open(dir.c_str()) != RC_OK) fail(turn, "report.data does not open");
  std::map<std::string, long long> ships;
  for (const auto& [n, p] : before.planets) ships[n] = p.ships;
  report* r = report_new();
  char name[NAME_SIZE];
  int rc = report_first(r);
  for (; rc == RC_OK; rc = report_next(r), ++fx.records) {
    char kind = report_get_kind(r);
    std::string what =
        std::string("report record ") + std::to_string(fx.records) + " '" + kind + "'";
    if (!one_of(kind, "ABDFIJMPSVWjmsw")) fail(turn, what + ": unknown kind");
    ++fx.kinds[kind];
    char reason = report_get_reason(r);
    if ((kind == 'j' && !one_of(reason, "DF")) || (kind == 's' && !one_of(reason, "DOUSM")) ||
        (kind == 'm' && !one_of(reason, "UP")) || (kind == 'w' && reason != 'R')) {
      fail(turn, what + ": reason '" + std::string(1, reason) + "'");
    }
    if (kind == 'A' || kind == 'B') {
      auto f = before.fleets.find(report_get_fleet_number(r));
      // The fleet must have been in flight before the turn, so one that is launched and lands
      // within a single turn fails here.
      if (f == before.fleets.end()) fail(turn, what + ": no such fleet before the turn");
      fx.arrived.push_back(f->first);
      // A reference into the running counts, so a second fleet reaching the same planet is added
      // to, or fights, what the first one left there.
      long long& at = ships[f->second.destination];
      if (kind == 'A') {
        at += f->second.ships;
      } else {
        long long a = report_get_ships(r);
        long long d = report_get_enemy_ships(r);
        // A finished battle leaves at most one side with ships; both counts may be zero.
        if (a < 0 || d < 0 || (a != 0 && d != 0)) fail(turn, what + ": battle not ended");
        // The loss is all ships that met less those that remain. A fleet of 10 against 6 that ends
        // with 7 and 0 lost 10 + 6 - 7 = 9, and the planet then holds 7.
        fx.battle_losses += f->second.ships + at - (a + d);
        at = d == 0 ? a : d;
        ++fx.battles;
      }
    }
    if (kind == 'D' && (report_get_ships(r) < 0 || report_get_enemy_ships(r) < 0)) {
      fail(turn, what + ": negative ships");
    }
    if (kind == 'J') {
      report_get_homeworld(name, r);
      auto home = before.planets.find(name);
      if (home == before.planets.end()) fail(turn, what + ": no such home planet");
      // A join sets the home planet to 30 ships, so the gain is the difference: 18 if it held 12,
      // and negative if it held more than 30.
      fx.join_gain += 30 - home->second.ships;
    }
    if (kind == 'P' || kind == 'M' || kind == 'F') {
      for (int e = report_first_entry(r); e == RC_OK; e = report_next_entry(r)) {
        if (kind == 'F' && report_get_fleet_number(r) == 0) fail(turn, what + ": fleet 0");
      }
    }
  }
  report_free(r);
  report_close();
  // RC_NONE is the normal end of the file. Any other code means the walk stopped early and the
  // sums above are incomplete.
  if (rc != RC_NONE) fail(turn, "report.data does not read to its end: " + std::to_string(rc));
  return fx;
}

// Call it once the program has exited, when its scratch files and run lock should be gone.
void check_files(const std::string& config, const std::string& dir, long turn) {
  for (const std::string& table : kTableNames) {
    std::string problem = table_problem(dir, table, table != "planet");
    if (!problem.empty()) fail(turn, problem);
    if (file_present(dir + table + ".temp")) fail(turn, table + ".temp left");
  }
  if (file_present(dir + "pos.temp")) fail(turn, "pos.temp left");
  if (file_present(config + "corvanth.sem")) fail(turn, "run lock left");
}

// Runs the built program with `args`, its output going to the file `out`.
// posix_spawn starts it without copying this process, which matters a great
// deal for a sanitizer build that starts a thousand runs.
ProgramRun run_quickly(const std::vector<std::string>& args, const std::string& out) {
  std::vector<std::string> words{CORVANTH_BIN};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so the list must be complete before they are
  // taken, and must outlive the spawn. The null pointer ends the argument list.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is opened on the file first and then copied to 2, so both streams share one file
  // and one write position. In the other order, errors would go to this process's own output.
  // O_TRUNC leaves just the latest run's text.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  ProgramRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, CORVANTH_BIN, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // A signal can interrupt the wait before the child ends, so it is tried again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal becomes 128 plus its number, as shells report it: signal 11 gives 139,
    // which main treats as a failure like any nonzero status.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = read_file(out);
  return run;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--keep") {
      o.keep = true;
    } else if (i + 1 < argc && a == "--turns") {
      o.turns = std::atol(argv[++i]);
    } else if (i + 1 < argc && a == "--empires") {
      o.empires = std::atoi(argv[++i]);
    } else if (i + 1 < argc && a == "--seed") {
      o.seed = static_cast<unsigned>(std::atol(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--turns N] [--empires N] [--seed N] [--keep]\n", argv[0]);
      std::exit(2);
    }
  }
  // Keeps names at two digits, and keeps the ids of first joins (0 to 98) apart from those of
  // returning empires (100 + i).
  if (o.empires > 99) o.empires = 99;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt = parse(argc, argv);
  TempDir root;
  const std::string config = root.prefix() + "config/";
  const std::string dir = root.prefix() + "game/";
  make_dir(config);
  make_dir(dir);
  // Written to detail.data and given to Player as well, so the random sends respect the same limit
  // as the game.
  const int maxdist = 12;
  write_file(config + "corvanth.data", "logfile " + config + "corvanth.log\n");
  write_file(config + "gamelist.data", dir + "\n");
  write_file(dir + "detail.data",
             "name Soak\nplanets 160\nxmin -25\nxmax 25\nymin -25\nymax 25\n"
             "maxdist " +
                 std::to_string(maxdist) + "\nspeed 3\n");
  const std::string out = root.prefix() + "corvanth.out";
  auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all{"-path", config};
    all.insert(all.end(), args.begin(), args.end());
    return run_quickly(all, out);
  };
  ProgramRun created = run({"create", "-game", "Soak"});
  if (created.status != 0) fail(0, "create failed\n" + created.out);

  // One Player serves the whole run, so its random sequence carries on from turn to turn.
  Player player(opt, maxdist);
  long long total_battles = 0;
  std::map<char, long> kinds;
  long most_empires = 0;
  State before = read_state(dir, 0);
  for (long turn = 1; turn <= opt.turns; ++turn) {
    std::vector<std::string> resigning;
    write_orders_file(dir, player.orders(turn, before, &resigning), turn);
    ProgramRun t = run({"turn", "-game", "Soak"});
    if (t.status != 0) fail(turn, "turn ended with " + std::to_string(t.status) + "\n" + t.out);
    check_files(config, dir, turn);
    TurnEffects fx = read_report(dir, before, turn);
    // Removed so that the next turn's read_report cannot meet these records again.
    std::remove((dir + "report.data").c_str());  // delivered
    State after = read_state(dir, turn);

    long long resign_losses = 0;
    for (const auto& [number, f] : before.fleets) {
      bool arrived = std::find(fx.arrived.begin(), fx.arrived.end(), number) != fx.arrived.end();
      for (const std::string& r : resigning) {
        // A fleet that arrived is already counted on its planet or in the battle losses;
        // subtracting it here too would count it twice.
        if (!arrived && name_equal_nocase(f.owner.c_str(), r.c_str())) resign_losses += f.ships;
      }
    }
    long long production = 0;
    for (const auto& [n, p] : after.planets) {
      // Ownership is taken after the turn, so a planet captured during it counts as producing for
      // its new owner.
      if (!p.owner.empty()) production += p.production;
    }
    // With 500 ships before, 40 built, 18 from joins, 9 lost in battle and 12 lost by resigning,
    // the turn must end with exactly 537.
    long long want = before.ships() + production + fx.join_gain - fx.battle_losses - resign_losses;
    if (after.ships() != want) {
      fail(turn, "ships " + std::to_string(after.ships()) + ", expected " + std::to_string(want) +
                     " (before " + std::to_string(before.ships()) + ", production " +
                     std::to_string(production) + ", joins " + std::to_string(fx.join_gain) +
                     ", battles " + std::to_string(fx.battle_losses) + ", resignations " +
                     std::to_string(resign_losses) + ")");
    }
    total_battles += fx.battles;
    for (const auto& [k, n] : fx.kinds) kinds[k] += n;
    most_empires = std::max(most_empires, static_cast<long>(after.empires.size()));
    before = after;
  }
  std::printf("soak: %ld turns, at most %ld empires at once, %lld battles, %zu fleets in flight\n",
              opt.turns, most_empires, total_battles, before.fleets.size());
  std::printf("soak: report records by kind:");
  for (const auto& [k, n] : kinds) std::printf(" %c %ld", k, n);
  std::printf("\n");
  if (opt.keep) std::printf("soak: game kept in %s (remove it yourself)\n", dir.c_str());
  if (opt.keep) std::exit(0);  // skips the TempDir's removal
  return 0;
}
