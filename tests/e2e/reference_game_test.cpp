// Whole random games played twice, turn by turn with the same seeds and the
// same orders: once on the program's tables and once with the reference
// record files (the straightforward algorithms, tests/data/reference/)
// behind them.  Empires join (some twice, some in another letter case),
// send fleets that scout, reinforce and fight, ask for lists and maps, write
// and resign.  After every turn every file of the two game directories and
// every console line must be the same, byte for byte.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/exchange_text.h"
#include "support/game_files.h"
#include "support/game_fixture.h"
#include "util/name.h"

namespace {

// A name of a few letters, new in any letter case.
std::string fresh_name(std::mt19937& draw, std::set<std::string>* taken, char first) {
  for (;;) {
    std::string n(1, first);
    for (int i = 0, len = 2 + static_cast<int>(draw() % 6); i < len; ++i) {
      n += static_cast<char>('a' + draw() % 26);
    }
    if (taken->insert(n).second) return n;
  }
}

struct Twin {
  HostFixture host;
  std::string dir;
  const char* driver;
  ProgramRun turn(unsigned seed) const {
    return run_program(driver, {host.config(), "Cmp", std::to_string(seed)}, host.root());
  }
};

// The orders of one turn, from the state the fast twin's tables are in.
std::vector<order> orders_for(const std::string& dir, int turn, std::mt19937& draw,
                              std::set<std::string>* names) {
  namespace o = make_order;
  std::vector<order> out;
  std::vector<EmpireRow> empires = empires_in(dir);
  std::vector<PlanetRow> planets = planets_in(dir);
  if (turn <= 6) {
    for (int k = 0; k < 3; ++k) out.push_back(o::join(turn * 10 + k, fresh_name(draw, names, 'E')));
  }
  if (!empires.empty() && draw() % 3 == 0) {
    std::string again = empires[draw() % empires.size()].name;
    again[0] = static_cast<char>(again[0] ^ 0x20);  // the same name in another case
    out.push_back(o::join(99, again));
  }
  for (const EmpireRow& e : empires) {
    if (e.deleted) continue;
    for (const PlanetRow& p : planets) {
      if (p.owner != e.name || p.ships < 2 || draw() % 2 == 0) continue;
      const PlanetRow& to = planets[draw() % planets.size()];
      int32_t ships =
          draw() % 5 == 0 ? 1 : 1 + static_cast<int32_t>(draw() % static_cast<unsigned>(p.ships));
      out.push_back(o::send(e.name, p.name, to.name, ships));
    }
    switch (draw() % 5) {
      case 0:
        out.push_back(o::planets(e.name));
        break;
      case 1:
        out.push_back(o::fleets(e.name));
        break;
      case 2:
        out.push_back(o::map(e.name, e.homeworld));
        break;
      case 3:
        out.push_back(o::write(e.name,
                               draw() % 3 == 0   ? "*"
                               : draw() % 2 == 0 ? "Nobody"
                                                 : empires[draw() % empires.size()].name,
                               "hi"));
        break;
      default:
        break;
    }
  }
  if (turn >= 8 && !empires.empty() && draw() % 3 == 0) {
    out.push_back(o::resign(empires[draw() % empires.size()].name));
  }
  std::shuffle(out.begin(), out.end(), draw);
  return out;
}

// The console with each twin's root directory taken out.
std::string console(const ProgramRun& run, const HostFixture& host) {
  std::string out = run.out;
  for (std::size_t at = out.find(host.root()); at != std::string::npos;
       at = out.find(host.root())) {
    out.replace(at, host.root().size(), "<root>");
  }
  return out;
}

TEST(ReferenceGameTest, WholeGamesLeaveTheSameFilesAsWithTheReferenceTables) {
  std::set<char> kinds;
  for (unsigned game = 1; game <= 3; ++game) {
    SCOPED_TRACE("game " + std::to_string(game));
    std::mt19937 draw(game);
    Twin fast{{}, {}, TURN_DRIVER_BIN};
    Twin ref{{}, {}, TURN_DRIVER_REFERENCE_BIN};
    for (Twin* t : {&fast, &ref})
      t->dir = t->host.add_game("cmp", detail_text("Cmp", {"maxdist 12", "speed 3"}));

    // Planets in random name order on a small map, so that fleets meet.
    std::set<std::string> names;
    std::set<std::pair<int, int>> places;
    std::vector<PlanetRow> planets;
    while (planets.size() < 120) {
      int x = static_cast<int>(draw() % 31) - 15;
      int y = static_cast<int>(draw() % 31) - 15;
      if (!places.insert({x, y}).second) continue;
      planets.emplace_back(fresh_name(draw, &names, 'P'), static_cast<int16_t>(x),
                           static_cast<int16_t>(y), "", static_cast<int32_t>(draw() % 16),
                           static_cast<int32_t>(1 + draw() % 20));
    }
    make_game_files(fast.dir, planets);
    for (const auto& [file, bytes] : fast.host.game_contents("cmp"))
      write_file(ref.dir + file, bytes);

    for (int turn = 1; turn <= 14; ++turn) {
      SCOPED_TRACE("turn " + std::to_string(turn));
      std::vector<order> orders = orders_for(fast.dir, turn, draw, &names);
      for (Twin* t : {&fast, &ref}) {
        std::remove((t->dir + "report.data").c_str());
        std::remove((t->dir + "orders.data").c_str());
        write_orders(t->dir, orders);
      }
      unsigned seed = game * 1000 + static_cast<unsigned>(turn);
      ProgramRun a = fast.turn(seed);
      ProgramRun b = ref.turn(seed);
      ASSERT_EQ(a.status, 0) << a.out << a.err;
      ASSERT_EQ(b.status, 0) << b.out << b.err;
      ASSERT_EQ(console(a, fast.host), console(b, ref.host));
      ASSERT_EQ(fast.host.game_contents("cmp"), ref.host.game_contents("cmp"));
      std::vector<std::string> lines = report_lines(fast.dir);
      for (const std::string& l : lines) kinds.insert(l[0]);
    }
  }
  // The games went through every kind of result but victory: joins and
  // sends done and refused, arrivals, scouting, battles, lists, maps and
  // messages, refused ones too.
  EXPECT_EQ(kinds,
            (std::set<char>{'A', 'B', 'D', 'F', 'I', 'J', 'M', 'P', 'S', 'W', 'j', 'm', 's', 'w'}));
}

}  // namespace
