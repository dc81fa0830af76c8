// Whole random games played side by side by the host and by the reference
// host (the same program built with the literal lists, maps and position
// map of this directory): after the create and after every turn each file of
// the game, the report, the log and the console must be the same, byte for
// byte, also in games whose tables were damaged or whose index was shuffled.
//
// Both programs take their clock from CORVANTH_TEST_TIME, so they seed their
// random generators alike and write the same times into the log.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/empire.h"
#include "data/planet.h"
#include "exchange/orders.h"
#include "support/testfs.h"
#include "util/coding.h"
#include "util/result.h"

namespace {

// Every regular file of a directory, by name.
std::map<std::string, std::string> files_of(const std::string& dir) {
  std::map<std::string, std::string> out;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    out[name] = read_file(dir + "/" + name);
  }
  closedir(d);
  return out;
}

struct PlanetSeen {
  std::string name;
  std::string owner;
  int32_t ships = 0;
  bool claimed = false;
};

constexpr int kRunSeconds = 4;
constexpr int kStopped = 124;

// One host of the pair: a root with its configuration and the game G.
struct Host {
  TempDir root;
  std::string program;

  std::string game() const { return root.file("games/g"); }

  void prepare(int planets, int bound) const {
    make_dir(root.file("config"));
    make_dir(root.file("games"));
    make_dir(game());
    write_file(root.file("config/corvanth.data"), "logfile config/corvanth.log\n");
    write_file(root.file("config/gamelist.data"), "games/g/\n");
    write_file(game() + "/detail.data",
               "name G\nplanets " + std::to_string(planets) + "\nxmin -" + std::to_string(bound) +
                   "\nxmax " + std::to_string(bound) + "\nymin -" + std::to_string(bound) +
                   "\nymax " + std::to_string(bound) + "\nmaxdist 14\nspeed 3\n");
  }

  // A run that has not ended after kRunSeconds is stopped (status 124): some
  // damaged tables make the straightforward walks loop.
  ProgramRun run(const std::string& command, long clock) const {
    ProgramEnv env;
    env.set.emplace_back("CORVANTH_TEST_TIME", std::to_string(clock));
    return run_program("/usr/bin/timeout",
                       {std::to_string(kRunSeconds), program, command, "-path", "config/", "-game", "G"},
                       root.path(), env);
  }
};

// The damage one game's tables take before some of its turns.
enum class Damage { kNone, kPlanetIndexSwap, kPlanetKeyTwice, kPlanetEntryAside, kTornPlanet,
                    kFleetIndexSwap, kPlanetRecordRenamed, kPlanetStrayRecord };

class ReferenceGame {
 public:
  ReferenceGame(unsigned seed, Damage damage) : random_(seed), damage_(damage), clock_(seed) {
    host_.program = CORVANTH_FIXED_CLOCK_BIN;
    reference_.program = CORVANTH_REFERENCE_BIN;
  }

  void play(int planets, int bound, int turns) {
    host_.prepare(planets, bound);
    reference_.prepare(planets, bound);
    if (!step("create", "create")) return;
    for (int t = 1; t <= turns && !::testing::Test::HasFailure(); ++t) {
      write_orders(t);
      if (damage_ != Damage::kNone && t % 3 == 0) damage(t);
      if (!step("turn", "turn " + std::to_string(t))) break;
      std::remove((host_.game() + "/report.data").c_str());
      std::remove((reference_.game() + "/report.data").c_str());
    }
  }

 private:
  // One run of each; false when both had to be stopped (the game ends there).
  bool step(const std::string& command, const std::string& what) {
    ++clock_;
    ProgramRun a = host_.run(command, clock_);
    ProgramRun b = reference_.run(command, clock_);
    SCOPED_TRACE(what);
    EXPECT_EQ(a.status, b.status);
    if (a.status == kStopped || b.status == kStopped) {
      std::printf("[ stopped  ] %s: a run that does not end\n", what.c_str());
      return false;
    }
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(read_file(host_.root.file("config/corvanth.log")),
              read_file(reference_.root.file("config/corvanth.log")));
    auto ours = files_of(host_.game());
    auto theirs = files_of(reference_.game());
    EXPECT_EQ(ours.size(), theirs.size());
    for (const auto& [name, bytes] : ours) {
      auto it = theirs.find(name);
      EXPECT_TRUE(it != theirs.end()) << name << " only in the host's game";
      if (it != theirs.end()) {
        EXPECT_TRUE(bytes == it->second) << name << " differs";
      }
    }
    return true;
  }

  int pick(int n) { return n <= 0 ? 0 : static_cast<int>(random_() % static_cast<unsigned>(n)); }

  // A name as a player might write it: mostly as stored, sometimes in other
  // letter case, now and then one that names nothing, or the empty name.
  std::string spell(const std::string& name) {
    int r = pick(20);
    if (r == 0) return "Nowhere" + std::to_string(pick(3));
    if (r == 2 && pick(3) == 0) return "";  // the name of nobody
    if (r == 1) {
      std::string s = name;
      for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      return s;
    }
    return name;
  }

  void read_game(std::vector<PlanetSeen>* planets, std::vector<std::string>* empires) {
    std::string dir = host_.game() + "/";
    if (planet_open(dir.c_str()) == RC_OK) {
      planet p{};
      for (int rc = planet_first(&p, FILE_ORDER); rc == RC_OK; rc = planet_next(&p, FILE_ORDER)) {
        planets->push_back(PlanetSeen{p.name, p.owner, p.ships, planet_get_claimed(&p) != 0});
      }
      planet_close();
    }
    if (empire_open(dir.c_str()) == RC_OK) {
      empire e{};
      for (int rc = empire_first(&e, KEY_ORDER); rc == RC_OK; rc = empire_next(&e, KEY_ORDER)) {
        empires->push_back(e.name);
      }
      empire_close();
    }
  }

  void write_orders(int turn) {
    std::vector<PlanetSeen> planets;
    std::vector<std::string> empires;
    read_game(&planets, &empires);
    std::string dir = host_.game() + "/";
    std::remove((dir + "orders.data").c_str());
    ASSERT_EQ(orders_create(dir.c_str()), RC_OK);
    ASSERT_EQ(orders_open(dir.c_str()), RC_OK);
    order* o = orders_new();
    auto add = [&](char kind, const std::string& empire) {
      orders_set_kind(o, kind);
      orders_set_empire_name(o, empire.c_str());
    };
    int joins = turn == 1 ? 4 + pick(4) : pick(3) == 0 ? 1 : 0;
    for (int i = 0; i < joins; ++i) {
      add('J', "Emp" + std::to_string(++joined_));
      orders_set_player_id(o, joined_);
      orders_append(o);
    }
    if (!empires.empty() && pick(2) == 0) {  // a name taken already, in other case
      add('J', spell(empires[pick(static_cast<int>(empires.size()))]));
      orders_set_player_id(o, 999);
      orders_append(o);
    }
    // The planets a join in the middle of the orders will take, in turn.
    std::vector<const PlanetSeen*> unclaimed;
    for (const PlanetSeen& p : planets) {
      if (!p.claimed) unclaimed.push_back(&p);
    }
    std::size_t next_home = 0;
    int count = planets.empty() || empires.empty() ? 0 : 10 + pick(30);
    for (int i = 0; i < count; ++i) {
      const std::string& e = empires[pick(static_cast<int>(empires.size()))];
      std::vector<const PlanetSeen*> own;
      for (const PlanetSeen& p : planets) {
        if (p.owner == e) own.push_back(&p);
      }
      const PlanetSeen& any = planets[pick(static_cast<int>(planets.size()))];
      const PlanetSeen& from = own.empty() ? any : *own[pick(static_cast<int>(own.size()))];
      switch (pick(14)) {
        case 0:
        case 1:
        case 2:
        case 3:
          add('S', pick(15) == 0 ? spell(e) : e);
          orders_set_origin(o, spell(from.name).c_str());
          orders_set_destination(o, spell(any.name).c_str());
          orders_set_ships(o, pick(6) == 0 ? from.ships + pick(3) - 1 : 1 + pick(4));
          break;
        case 4:
          add('P', pick(8) == 0 ? spell(e) : e);
          break;
        case 5:
          add('F', pick(8) == 0 ? spell(e) : e);
          break;
        case 6:
        case 7:
          add('M', e);
          orders_set_centre(o, spell(pick(4) == 0 ? any.name : from.name).c_str());
          break;
        case 8:
          add('W', e);
          orders_set_recipient(o, pick(2) == 0 ? "*" : spell(empires[pick(static_cast<int>(empires.size()))]).c_str());
          orders_set_text(o, "A word from afar");
          break;
        case 9:
          add('P', "Emp" + std::to_string(1 + pick(joined_ + 2)));
          break;
        case 10: {  // a join among the other orders, and orders about its planet at once
          std::string name = "Emp" + std::to_string(++joined_);
          add('J', name);
          orders_set_player_id(o, joined_);
          orders_append(o);
          const PlanetSeen* home = next_home < unclaimed.size() ? unclaimed[next_home++] : &any;
          add('S', name);
          orders_set_origin(o, spell(home->name).c_str());
          orders_set_destination(o, spell(any.name).c_str());
          orders_set_ships(o, 1 + pick(12));
          orders_append(o);
          add('S', e);
          orders_set_origin(o, spell(from.name).c_str());
          orders_set_destination(o, spell(home->name).c_str());
          orders_set_ships(o, 1 + pick(4));
          orders_append(o);
          add(pick(2) == 0 ? 'P' : 'F', name);
          orders_append(o);
          add('M', name);
          orders_set_centre(o, spell(home->name).c_str());
          break;
        }
        case 11:  // a resignation, and the lists and map of the empire just gone
          if (pick(3) != 0) continue;
          add('R', e);
          orders_append(o);
          add('P', e);
          orders_append(o);
          add('F', e);
          orders_append(o);
          add('M', e);
          orders_set_centre(o, from.name.c_str());
          break;
        case 13:  // a send from a planet to itself, its name spelled another way
          add('S', e);
          orders_set_origin(o, from.name.c_str());
          orders_set_destination(o, spell(from.name).c_str());
          orders_set_ships(o, 1 + pick(4));
          break;
        default:
          if (pick(4) != 0) continue;
          add('R', spell(e));
          break;
      }
      orders_append(o);
    }
    orders_free(o);
    ASSERT_EQ(orders_close(), RC_OK);
    write_file(reference_.game() + "/orders.data", read_file(dir + "orders.data"));
  }

  // The same damage to both games' files.
  void damage(int turn) {
    for (const Host* h : {&host_, &reference_}) {
      std::string planet_index = h->game() + "/planet.index";
      std::string fleet_index = h->game() + "/fleets.index";
      std::string bytes;
      std::mt19937 same(static_cast<unsigned>(turn));  // both games alike
      auto entry = [&](std::size_t size) {
        std::size_t n = (bytes.size() - 8) / size;
        return n < 2 ? std::string::npos : 8 + size * (same() % (n - 1));
      };
      switch (damage_) {
        case Damage::kPlanetIndexSwap:
        case Damage::kPlanetKeyTwice:
        case Damage::kPlanetEntryAside: {
          bytes = read_file(planet_index);
          std::size_t at = entry(20);
          if (at == std::string::npos) break;
          if (damage_ == Damage::kPlanetIndexSwap) {
            std::swap_ranges(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at + 20),
                             bytes.begin() + static_cast<long>(at + 20));
          } else if (damage_ == Damage::kPlanetKeyTwice) {
            bytes.replace(at + 4, 16, bytes.substr(at + 24, 16));
          } else {
            uint8_t b[4];
            encode_i32(b, decode_i32(reinterpret_cast<const uint8_t*>(bytes.data() + at)) + 1);
            bytes.replace(at, 4, reinterpret_cast<const char*>(b), 4);
          }
          write_file(planet_index, bytes);
          break;
        }
        case Damage::kTornPlanet: {
          std::string data = h->game() + "/planet.data";
          bytes = read_file(data);
          if (bytes.size() > 8 + 44) write_file(data, bytes.substr(0, bytes.size() - 20));
          break;
        }
        case Damage::kFleetIndexSwap: {
          bytes = read_file(fleet_index);
          std::size_t at = entry(8);
          if (at == std::string::npos) break;
          std::swap_ranges(bytes.begin() + static_cast<long>(at),
                           bytes.begin() + static_cast<long>(at + 8),
                           bytes.begin() + static_cast<long>(at + 8));
          write_file(fleet_index, bytes);
          break;
        }
        case Damage::kPlanetRecordRenamed:
        case Damage::kPlanetStrayRecord: {
          // One record's name gets another letter or another case (the
          // index keeps its key), or a record is copied to the end of the
          // data file without an entry.
          std::string data = h->game() + "/planet.data";
          bytes = read_file(data);
          std::size_t n = bytes.size() < 8 ? 0 : (bytes.size() - 8) / 44;
          if (n == 0) break;
          std::size_t at = 8 + 44 * (same() % n);
          if (damage_ == Damage::kPlanetStrayRecord) {
            bytes += bytes.substr(at, 44);
          } else {
            char& c = bytes[at + 1 + same() % 3];
            if (c == '\0') break;
            c = turn % 2 == 0 ? static_cast<char>(c ^ 0x20) : static_cast<char>('a' + same() % 26);
          }
          write_file(data, bytes);
          break;
        }
        case Damage::kNone:
          break;
      }
    }
  }

  std::mt19937 random_;
  Damage damage_;
  long clock_;
  int joined_ = 0;
  Host host_;
  Host reference_;
};

// The number of games of each kind: a few by default, more through the
// environment variable CORVANTH_REFERENCE_GAMES.
int games() {
  const char* n = std::getenv("CORVANTH_REFERENCE_GAMES");
  return n != nullptr ? std::max(1, std::atoi(n)) : 2;
}

struct Case {
  const char* what;
  Damage damage;
  int planets;
  int bound;
};

class ReferenceGameTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReferenceGameTest, EveryFileReportLogAndConsoleAsTheReferenceGives) {
  const Case& c = GetParam();
  for (int g = 0; g < games() && !HasFailure(); ++g) {
    SCOPED_TRACE("game " + std::to_string(g));
    ReferenceGame game(1000u * static_cast<unsigned>(g) + static_cast<unsigned>(c.damage) * 7u +
                           static_cast<unsigned>(c.planets),
                       c.damage);
    game.play(c.planets, c.bound, 14);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Games, ReferenceGameTest,
    ::testing::Values(Case{"clean", Damage::kNone, 80, 12}, Case{"crowded", Damage::kNone, 300, 10},
                      Case{"one", Damage::kNone, 1, 4},
                      Case{"planet_index_swapped", Damage::kPlanetIndexSwap, 80, 12},
                      Case{"planet_key_twice", Damage::kPlanetKeyTwice, 80, 12},
                      Case{"planet_entry_aside", Damage::kPlanetEntryAside, 80, 12},
                      Case{"torn_planet_file", Damage::kTornPlanet, 80, 12},
                      Case{"fleet_index_swapped", Damage::kFleetIndexSwap, 80, 12},
                      Case{"planet_record_renamed", Damage::kPlanetRecordRenamed, 80, 12},
                      Case{"planet_stray_record", Damage::kPlanetStrayRecord, 80, 12}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.what); });

}  // namespace
