// Tests of the movement phase: travel, the choice between reinforcing,
// scouting and attacking, and battles worked out from the draws of the random sequence.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "rules/rules.h"
#include "support/rules_game.h"
#include "util/random.h"

namespace {

using Lines = std::vector<std::string>;

// Alpha holds Home and Base, Beta holds Vega, nobody holds Rigel.
class MovementTest : public RulesTest {
 protected:
  // Later expectations rest on these places: Rigel lies 10 from Home and Vega 8, the distances a
  // scout gets for its way back. The numbers after the owner are ships, then production, the
  // reverse of their order in describe().
  void SetUp() override {
    RulesTest::SetUp();
    add_planet("Home", 0, 0, "Alpha", 10, 15, true);
    add_planet("Base", 3, 0, "Alpha", 5, 9, true);
    add_planet("Rigel", 10, 0, "", 4, 6, false);
    add_planet("Vega", 2, 8, "Beta", 6, 15, true);
  }

  // Runs one movement phase, so a test calls it once for each turn that it needs to pass.
  void move(int32_t speed = 4) {
    detail d = game_detail(40, speed);
    EXPECT_EQ(phase_movement(&d), 0);
  }
};

// The outcome of a battle by the rule, from the draws it would use.
struct Outcome {
  int32_t attacker;
  int32_t defender;
  // Draws used up, which is also the index of the first draw the battle leaves over.
  std::size_t shots;
};

// Sides shoot in turn, one draw a shot, and an odd draw destroys a ship. With 2 against 2 and
// draws 3, 1, 4, 5 the defender falls to 1, the attacker to 1, the third shot misses and the
// fourth leaves 0 against 1 after 4 shots. A side that starts at zero or below ends the battle
// before any draw.
Outcome replay_battle(const std::vector<long>& draws, int32_t attacker, int32_t defender) {
  std::size_t shot = 0;
  if (defender > 0) {
    for (;;) {
      if (attacker <= 0) break;
      // at() throws when the draws run out, so a list that is too short fails the test instead of
      // reading past its end.
      if (draws.at(shot++) % 2 == 1) --defender;  // the attacker shoots first
      if (defender <= 0) break;
      if (draws.at(shot++) % 2 == 1) --attacker;
    }
  }
  // Negative counts come out as 0: -3 against 5 gives 0 and 5, with no shot.
  return {attacker < 0 ? 0 : attacker, defender < 0 ? 0 : defender, shot};
}

struct Travel {
  int32_t distance;
  int32_t speed;
  std::vector<int32_t> left;  // the distance after each phase before the arrival
};

// GoogleTest calls this to show the parameter in its messages instead of raw bytes.
void PrintTo(const Travel& t, std::ostream* os) {
  *os << "distance " << t.distance << " speed " << t.speed;
}

class TravelTest : public MovementTest, public ::testing::WithParamInterface<Travel> {};

// Each phase takes the speed off the distance, and the fleet arrives once nothing is left: 10 at
// speed 4 goes to 6, then 2, and the third phase overshoots and lands it. Base then holds 5 + 2
// ships.
TEST_P(TravelTest, ArrivesInThePhaseThatBringsTheDistanceToZero) {
  const Travel& t = GetParam();
  add_fleet(1, "Alpha", "Home", "Base", 2, t.distance);
  for (int32_t left : t.left) {
    move(t.speed);
    ASSERT_TRUE(get_fleet(1).has_value());
    EXPECT_EQ(describe(*get_fleet(1)), "1|Alpha|Home|Base|2|" + std::to_string(left) + "|0");
    EXPECT_EQ(reports(), Lines{});
  }
  move(t.speed);
  EXPECT_EQ(reports(), Lines{"A|Alpha|1"});
  // A deleted fleet keeps its record and can still be read; only the lowest bit of its flags
  // tells.
  EXPECT_EQ(get_fleet(1)->flags & 1, 1) << "an arrived fleet is deleted";
  EXPECT_EQ(get_planet("Base").ships, 7);
}

// An empty list means arrival in the first phase, as for distance 0. The last case needs the
// stored distance read as unsigned: as a signed 16-bit number 65535 would be -1 and arrive at
// once.
INSTANTIATE_TEST_SUITE_P(Distances, TravelTest,
                         ::testing::Values(Travel{10, 4, {6, 2}}, Travel{4, 4, {}},
                                           Travel{0, 4, {}}, Travel{5, 4, {1}}, Travel{1, 100, {}},
                                           Travel{65535, 30000, {35535, 5535}}));

// Taking off a negative speed adds to the distance, even for fleet 2, which starts at 0 and would
// arrive at any speed from zero up. Fleet 3 reaches 65538, stored as 65538 - 65536 = 2.
TEST_F(MovementTest, NegativeSpeedNeverBringsAFleetHome) {
  add_fleet(1, "Alpha", "Home", "Base", 2, 10);
  add_fleet(2, "Alpha", "Home", "Base", 2, 0);
  add_fleet(3, "Alpha", "Home", "Base", 2, 65534);
  move(-4);
  EXPECT_EQ(get_fleet(1)->distance, 14);
  EXPECT_EQ(get_fleet(2)->distance, 4);
  EXPECT_EQ(get_fleet(3)->distance, 2) << "the file keeps the low 16 bits";
  // 14 - INT32_MIN does not fit in 32 bits; wrapped, it would be negative and pass for an arrival.
  for (int i = 0; i < 3; ++i) move(INT32_MIN);
  EXPECT_EQ(reports(), Lines{});
  for (int32_t number : {1, 2, 3}) EXPECT_EQ(get_fleet(number)->flags & 1, 0);
  EXPECT_EQ(get_planet("Base").ships, 5);
}

// The scout's report gives the planet's owner (empty here), its production 6 and its ships 4. The
// scout fights nobody, so Rigel keeps its ships.
TEST_F(MovementTest, LoneShipScoutsAPlanetOfNobodyAndComesBackToReinforce) {
  add_fleet(1, "Alpha", "Home", "Rigel", 1, 3);
  move(4);
  EXPECT_EQ(reports(), Lines{"I|Alpha|1||6|4"});
  ASSERT_TRUE(get_fleet(1).has_value());
  EXPECT_EQ(describe(*get_fleet(1)), "1|Alpha|Rigel|Home|1|10|0") << "turned back, full distance";
  EXPECT_EQ(describe(get_planet("Rigel")), "Rigel||10|0|6|4|0");
  EXPECT_EQ(console().find("Moving fleet 1 "), console().rfind("Moving fleet 1 "))
      << "a fleet turned back is not moved twice in a phase";

  // The way back runs 10, 6, 2 and ends in the third phase, where Home goes from 10 ships to 11.
  move(4);
  move(4);
  EXPECT_EQ(get_fleet(1)->distance, 2);
  move(4);
  EXPECT_EQ(reports(), (Lines{"I|Alpha|1||6|4", "A|Alpha|1"}));
  EXPECT_EQ(get_planet("Home").ships, 11);
  EXPECT_EQ(get_planet("Rigel").ships, 4);
}

// A lone ship scouts or reinforces only if its owner holds the origin, compared with letter case.
// Number order matters too: fleet 1 must see Vega as Beta's before fleet 5 takes it.
TEST_F(MovementTest, ArrivalTakesTheRightWay) {
  add_planet("Fort", 5, 5, "Alpha", 2, 3, true);
  add_planet("Keep", 6, 6, "Alpha", 0, 4, true);
  add_fleet(1, "Alpha", "Home", "Vega", 1, 4);   // one ship at another empire's planet: scouts
  add_fleet(2, "Alpha", "Home", "Fort", 1, 4);   // one ship between own planets: reinforces
  add_fleet(3, "Alpha", "Base", "Rigel", 1, 4);  // its origin was taken meanwhile: attacks
  add_fleet(4, "Alpha", "Home", "Base", 3, 4);   // more than one ship: attacks
  add_fleet(5, "Alpha", "Ghost", "Vega", 1, 4);  // no origin planet: attacks
  add_fleet(6, "alpha", "Home", "Keep", 1, 4);   // owner differing in case: attacks
  // Giving Base to Beta makes it a foreign origin for fleet 3 and a foreign target for fleet 4.
  // The zero ships let each attack succeed without a draw, so the results are fixed.
  set_planet("Base", "Beta", 0);
  set_planet("Rigel", "", 0);
  set_planet("Vega", "Beta", 0);
  // The draws are read ahead first and the seed set afterwards, so that the phase starts at the
  // first of them.
  long first_draw = draws_after(7, 1)[0];
  random_seed(7);
  move(4);
  EXPECT_EQ(random_next(), first_draw) << "empty planets cost no shot";
  // B goes to the attacker with its own ships first, D to the former owner with the defender's
  // first. Rigel belonged to nobody, so fleet 3 causes no D line.
  EXPECT_EQ(reports(),
            (Lines{"I|Alpha|1|Beta|15|0", "A|Alpha|2", "B|Alpha|3||1|0", "B|Alpha|4|Beta|3|0",
                   "D|Beta|Base|Alpha|0|3", "B|Alpha|5|Beta|1|0", "D|Beta|Vega|Alpha|0|1",
                   "B|alpha|6|Alpha|1|0", "D|Alpha|Keep|alpha|0|1"}));
  EXPECT_EQ(describe(*get_fleet(1)), "1|Alpha|Vega|Home|1|8|0");
  for (int32_t number : {2, 3, 4, 5, 6}) EXPECT_EQ(get_fleet(number)->flags & 1, 1) << number;
  EXPECT_EQ(describe(get_planet("Fort")), "Fort|Alpha|5|5|3|3|1");
  EXPECT_EQ(describe(get_planet("Rigel")), "Rigel|Alpha|10|0|6|1|0");
  EXPECT_EQ(describe(get_planet("Base")), "Base|Alpha|3|0|9|3|1");
  EXPECT_EQ(describe(get_planet("Vega")), "Vega|Alpha|2|8|15|1|1");
  EXPECT_EQ(describe(get_planet("Keep")), "Keep|alpha|6|6|4|1|1");
}

TEST_F(MovementTest, EmptyPlanetIsTakenWithoutAShot) {
  set_planet("Vega", "Beta", 0);
  set_planet("Rigel", "", 0);
  // The destination is found in any letter case. The D line repeats the fleet's spelling, while
  // the planet's record keeps its own.
  add_fleet(7, "Alpha", "Home", "vega", 5, 2);  // the destination as the fleet names it
  add_fleet(8, "Alpha", "Home", "Rigel", 3, 2);
  long first_draw = draws_after(99, 1)[0];
  random_seed(99);
  move(4);
  EXPECT_EQ(random_next(), first_draw) << "no draw was made";
  EXPECT_EQ(reports(), (Lines{"B|Alpha|7|Beta|5|0", "D|Beta|vega|Alpha|0|5", "B|Alpha|8||3|0"}));
  EXPECT_EQ(describe(get_planet("Vega")), "Vega|Alpha|2|8|15|5|1") << "production, claim kept";
  EXPECT_EQ(describe(get_planet("Rigel")), "Rigel|Alpha|10|0|6|3|0");
  EXPECT_EQ(get_fleet(7)->flags & 1, 1);
  EXPECT_EQ(get_fleet(8)->flags & 1, 1);
}

// Fleet 2 is a lone ship from Home and would scout Rigel if it moved first; after fleet 1 has
// taken the planet it reinforces.
TEST_F(MovementTest, FleetsArrivingTogetherMeetInNumberOrder) {
  set_planet("Rigel", "", 0);
  add_fleet(3, "Beta", "Vega", "Rigel", 3, 4);  // stored first, moves last
  add_fleet(2, "Alpha", "Home", "Rigel", 1, 4);
  add_fleet(1, "Alpha", "Home", "Rigel", 2, 4);
  const unsigned seed = 2024;
  std::vector<long> draws = draws_after(seed, 1000);
  // The defenders are the 2 ships of fleet 1 and the 1 of fleet 2.
  Outcome o = replay_battle(draws, 3, 3);
  random_seed(seed);
  move(4);
  // The next number being the one just after the replayed shots proves that the phase drew exactly
  // as many.
  EXPECT_EQ(random_next(), draws[o.shots]) << "one draw per shot";

  // Fleet 1 takes the empty planet, fleet 2 then reinforces its new owner,
  // and fleet 3 meets both.
  std::string a = std::to_string(o.attacker);
  std::string d = std::to_string(o.defender);
  EXPECT_EQ(reports(), (Lines{"B|Alpha|1||2|0", "A|Alpha|2", "B|Beta|3|Alpha|" + a + "|" + d,
                              "D|Alpha|Rigel|Beta|" + d + "|" + a}));
  planet rigel = get_planet("Rigel");
  EXPECT_EQ(std::string(rigel.owner), o.defender == 0 ? "Beta" : "Alpha");
  EXPECT_EQ(rigel.ships, o.defender == 0 ? o.attacker : o.defender);
}

struct Fight {
  unsigned seed;
  int32_t attacker;
  int32_t defender;
};

void PrintTo(const Fight& f, std::ostream* os) {
  *os << "seed " << f.seed << ", " << f.attacker << " against " << f.defender;
}

class BattleTest : public MovementTest, public ::testing::WithParamInterface<Fight> {};

// The expected result is computed by replay_battle() from the same draws, so a change in who
// shoots first or in which draws hit shows up here.
TEST_P(BattleTest, OutcomeFollowsTheDraws) {
  const Fight& f = GetParam();
  set_planet("Vega", "Beta", f.defender);
  // Rigel is nobody's, so even the single ship of one case attacks.
  add_fleet(4, "Alpha", "Rigel", "Vega", f.attacker, 3);  // not from home: no scouting
  std::vector<long> draws = draws_after(f.seed, 10000);
  Outcome o = replay_battle(draws, f.attacker, f.defender);
  random_seed(f.seed);
  move(4);
  EXPECT_EQ(random_next(), draws[o.shots]) << "one draw per shot";

  std::string a = std::to_string(o.attacker);
  std::string d = std::to_string(o.defender);
  EXPECT_EQ(reports(),
            (Lines{"B|Alpha|4|Beta|" + a + "|" + d, "D|Beta|Vega|Alpha|" + d + "|" + a}));
  std::string holder = o.defender == 0 ? "Alpha" : "Beta";
  std::string ships = o.defender == 0 ? a : d;
  // Whoever wins, production and claim stay; only owner and ships may change.
  EXPECT_EQ(describe(get_planet("Vega")), "Vega|" + holder + "|2|8|15|" + ships + "|1");
  EXPECT_EQ(get_fleet(4)->flags & 1, 1);
}

// The cases with 0, -3 and -2 ships are decided without a draw; the others are fought out.
INSTANTIATE_TEST_SUITE_P(Seeds, BattleTest,
                         ::testing::Values(Fight{1, 5, 5}, Fight{2, 1, 10}, Fight{3, 20, 3},
                                           Fight{4, 30, 30}, Fight{5, 2, 1}, Fight{6, 0, 5},
                                           Fight{7, -3, 5}, Fight{8, 4, -2}, Fight{9, 100, 90}));

// The clock gives other battles in each run. A failure prints its seed, and that seed less the
// fleet number is the base from which the sizes can be drawn again.
TEST_F(MovementTest, BattleInvariantsHoldForAnySeed) {
  const unsigned base = static_cast<unsigned>(std::time(nullptr));
  std::mt19937 sizes(base);
  std::size_t seen = 0;
  for (int32_t number = 1; number <= 300; ++number) {
    const unsigned seed = base + static_cast<unsigned>(number);
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Attackers number 1 to 40 and defenders 0 to 40, so empty planets occur but empty fleets do
    // not.
    const int32_t attacker = static_cast<int32_t>(sizes() % 40) + 1;
    const int32_t defender = static_cast<int32_t>(sizes() % 41);
    set_planet("Vega", "Beta", defender);
    add_fleet(number, "Alpha", "Rigel", "Vega", attacker, 1);
    long first_draw = draws_after(seed, 1)[0];
    random_seed(seed);
    move(4);
    // With defenders present the number of draws depends on the battle, so only the empty planet
    // is checked here.
    if (defender == 0) {
      EXPECT_EQ(random_next(), first_draw) << "an empty planet costs no shot";
    }

    Lines all = reports();
    // Reports pile up over the rounds, and each round must add just its B and D lines.
    ASSERT_EQ(all.size(), seen + 2);
    seen = all.size();
    planet vega = get_planet("Vega");
    int32_t a = 0;
    int32_t d = 0;
    ASSERT_EQ(std::sscanf(all[seen - 1].c_str(), "D|Beta|Vega|Alpha|%d|%d", &d, &a), 2);
    EXPECT_EQ(all[seen - 2], "B|Alpha|" + std::to_string(number) + "|Beta|" + std::to_string(a) +
                                 "|" + std::to_string(d));
    // Exactly one side is wiped out: the attacker starts with a ship at least, and the shooting
    // stops as soon as either side has none.
    EXPECT_TRUE((a == 0) != (d == 0)) << a << " against " << d;
    EXPECT_LE(a, attacker);
    EXPECT_LE(d, defender);
    EXPECT_EQ(std::string(vega.owner), d == 0 ? "Alpha" : "Beta");
    EXPECT_EQ(vega.ships, d == 0 ? a : d);
    // Stops at the first bad seed, as later rounds would build on its wrong state.
    if (HasFailure()) break;
  }
}

// A destination missing from the planet file (damaged or edited) would have
// the fleet arrive again in every later turn; it is lost once, with a warning.
TEST_F(MovementTest, FleetWhoseDestinationIsGoneIsLostOnce) {
  add_fleet(1, "Alpha", "Home", "Ghost", 3, 2);
  add_fleet(2, "Alpha", "Home", "Base", 3, 20);
  move(4);
  ASSERT_TRUE(get_fleet(1).has_value());
  EXPECT_EQ(get_fleet(1)->flags & 1, 1) << "deleted";
  // The progress text ends in a carriage return, so the next message overwrites it. The closing
  // message has 16 characters and is padded to 72 to cover what stood there.
  EXPECT_EQ(console(),
            "- Moving fleet 1 ...\r? Fleet 1 lost: its destination Ghost does not "
            "exist\n- Moving fleet 2 ...\r+ All fleets moved" +
                std::string(72 - 16, ' ') + "\n");
  // Marks where the second phase's output begins.
  std::size_t seen = console().size();
  move(4);
  EXPECT_EQ(console().substr(seen),
            "- Moving fleet 2 ...\r+ All fleets moved" + std::string(72 - 16, ' ') + "\n")
      << "met no more";
  EXPECT_EQ(reports(), Lines{});
  // The 3 lost ships are not given back to their origin.
  EXPECT_EQ(get_planet("Home").ships, 10);
}

// Fleets 1 and 3 are near enough to arrive at speed 4, so unchanged distances and the lack of
// reports show that they were skipped.
TEST_F(MovementTest, DeletedFleetsArePassedOver) {
  add_fleet(1, "Alpha", "Home", "Base", 2, 4, true);
  add_fleet(2, "Alpha", "Home", "Base", 3, 8);
  add_fleet(3, "Beta", "Vega", "Home", 3, 2, true);
  move(4);
  EXPECT_EQ(console(), "- Moving fleet 2 ...\r+ " + std::string("All fleets moved") +
                           std::string(72 - 16, ' ') + "\n");
  EXPECT_EQ(describe(*get_fleet(1)), "1|Alpha|Home|Base|2|4|1");
  EXPECT_EQ(describe(*get_fleet(3)), "3|Beta|Vega|Home|3|2|1");
  EXPECT_EQ(reports(), Lines{});
}

// INT32_MAX - 1 + 5 is 4 above INT32_MAX, which wraps to INT32_MIN + 3.
TEST_F(MovementTest, ShipCountsWrapInsteadOfOverflowing) {
  set_planet("Base", "Alpha", INT32_MAX - 1);
  add_fleet(1, "Alpha", "Home", "Base", 5, 1);
  move(4);
  EXPECT_EQ(get_planet("Base").ships, INT32_MIN + 3);
}

// Each shot must use one draw, or the loop would fall out of step with the list read ahead.
TEST(BattleShot, OddDrawTakesOneShip) {
  std::vector<long> draws = draws_after(31, 64);
  random_seed(31);
  for (long draw : draws) {
    int32_t ships = 10;
    battle_shot(&ships);
    EXPECT_EQ(ships, draw % 2 == 1 ? 9 : 10);
  }
  int32_t lowest = INT32_MIN;
  // Looks for a seed whose first draw is odd, since only a hit takes the ship that wraps INT32_MIN
  // round to INT32_MAX.
  for (unsigned seed = 1;; ++seed) {
    if (draws_after(seed, 1)[0] % 2 == 0) continue;
    random_seed(seed);
    battle_shot(&lowest);
    break;
  }
  EXPECT_EQ(lowest, INT32_MAX);
}

}  // namespace
