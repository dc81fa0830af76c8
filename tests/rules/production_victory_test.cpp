// Tests of the production phase and the victory check.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "rules/rules.h"
#include "support/rules_game.h"

namespace {

using Lines = std::vector<std::string>;

// Builds a console line of fixed width: two characters, the text padded with blanks to 72, then
// the newline, 75 in all. The padding matters when a progress line that ended in a carriage return
// is still on the row. A text beyond 96 characters would be cut by the buffer and lose its
// newline.
std::string summary(const std::string& text) {
  char line[100];
  std::snprintf(line, sizeof line, "+ %-72s\n", text.c_str());
  return line;
}

// The line ends in a carriage return, so the next one is written over it; the 15 blanks cover what
// a longer planet name would leave behind.
std::string progress(const std::string& planet) {
  return ". Processing production for " + planet + " ..." + std::string(15, ' ') + "\r";
}

using ProductionTest = RulesTest;

// Production runs twice to show that it adds up: Home goes 10, 25, 40 and Dusk, with negative
// production, 7, 4, 1. Rigel has no owner and keeps its 4 ships, yet still gets a progress line.
// The ships of vega pass INT32_MAX and wrap: MAX - 5 + 15 is MIN + 9, and 15 more gives MIN + 24.
TEST_F(ProductionTest, OwnedPlanetsBuildTheirProduction) {
  add_planet("vega", 2, 8, "Beta", INT32_MAX - 5, 15, true);
  add_planet("Home", 0, 0, "Alpha", 10, 15, true);
  add_planet("Rigel", 10, 0, "", 4, 6);
  add_planet("Dusk", 1, 1, "Alpha", 7, -3);
  EXPECT_EQ(phase_production(), 0);
  EXPECT_EQ(phase_production(), 0);
  EXPECT_EQ(tables(), (Lines{"Dusk|Alpha|1|1|-3|1|0", "Home|Alpha|0|0|15|40|1", "Rigel||10|0|6|4|0",
                             "vega|Beta|2|8|15|" + std::to_string(INT32_MIN + 24) + "|1"}));
  std::string once = progress("Dusk") + progress("Home") + progress("Rigel") + progress("vega") +
                     summary("All planets processed");
  EXPECT_EQ(console(), once + once) << "one progress line per planet, in name order";
  EXPECT_EQ(reports(), Lines{});
}

// Movement must come before production: the 3 ships take the empty Rigel, which then builds 6 for
// Alpha and holds 9. Home gains its own 15 only, since add_fleet took no ships from it.
TEST_F(ProductionTest, PlanetTakenInMovementProducesForItsNewOwner) {
  add_planet("Home", 0, 0, "Alpha", 10, 15, true);
  add_planet("Rigel", 10, 0, "", 0, 6);
  add_fleet(1, "Alpha", "Home", "Rigel", 3, 4);
  detail d = game_detail();
  EXPECT_EQ(phase_movement(&d), 0);
  EXPECT_EQ(phase_production(), 0);
  EXPECT_EQ(describe(get_planet("Rigel")), "Rigel|Alpha|10|0|6|9|0");
  EXPECT_EQ(get_planet("Home").ships, 25);
}

struct Standing {
  const char* name;
  const char* homeworld;
  const char* holder;  // owner of the home planet; null: the planet does not exist
  bool resigned;
};

struct Victory {
  const char* what;
  std::vector<Standing> empires;  // in the order they are stored
  const char* winner;             // null: no victory
  Lines told = {};                // the 'V' reports of one check
};

// GoogleTest finds this by argument lookup and shows the case by its description.
void PrintTo(const Victory& v, std::ostream* os) {
  *os << v.what;
}

class VictoryTest : public RulesTest, public ::testing::WithParamInterface<Victory> {};

TEST_P(VictoryTest, WinnerHoldsEveryHomePlanet) {
  const Victory& v = GetParam();
  int16_t x = 0;
  // Empires are stored in the order of the case, which may differ from the order of the reports.
  // Each existing home gets its own x, so no two planets share a location.
  for (const Standing& s : v.empires) {
    add_empire(s.name, s.homeworld);
    if (s.holder != nullptr) add_planet(s.homeworld, x++, 0, s.holder, 5, 15, true);
    // The resignation comes last, once the empire and its home are stored.
    if (s.resigned) delete_empire(s.name);
  }
  Lines before = tables();
  EXPECT_EQ(phase_victory(), 0);
  EXPECT_EQ(phase_victory(), 0);

  Lines expected = v.told;
  // The second copy is taken from v.told, as a vector must not insert a range of itself.
  expected.insert(expected.end(), v.told.begin(), v.told.end());
  EXPECT_EQ(reports(), expected) << "told again by a second check";
  std::string once =
      "- Checking victory\r" + summary(v.winner != nullptr ? std::string("Victory for ") + v.winner
                                                           : "No victory this turn");
  EXPECT_EQ(console(), once + once);
  EXPECT_EQ(tables(), before) << "the check changes nothing";
}

// A win needs at least two empires and one named holder, spelled alike, for every home, including
// the homes of resigned empires. Reports go out in name order whatever the letter case: gamma,
// Beta, alpha are stored, but alpha is told first, where byte order would put Beta.
INSTANTIATE_TEST_SUITE_P(
    Standings, VictoryTest,
    ::testing::Values(
        Victory{"no empires", {}, nullptr},
        Victory{"one empire holding its own home", {{"Alpha", "Home", "Alpha", false}}, nullptr},
        Victory{"two homes held by one",
                {{"Beta", "Vega", "Alpha", false}, {"Alpha", "Home", "Alpha", false}},
                "Alpha",
                {"V|Alpha|Alpha", "V|Beta|Alpha"}},
        Victory{"three empires told in name order",
                {{"gamma", "Tau", "Beta", false},
                 {"Beta", "Vega", "Beta", false},
                 {"alpha", "Home", "Beta", false}},
                "Beta",
                {"V|alpha|Beta", "V|Beta|Beta", "V|gamma|Beta"}},
        Victory{"a home planet of nobody",
                {{"Alpha", "Home", "Alpha", false}, {"Beta", "Vega", "", false}},
                nullptr},
        Victory{"the first home planet of nobody",
                {{"Alpha", "Home", "", false},
                 {"Beta", "Vega", "Beta", false},
                 {"Gamma", "Tau", "Beta", false}},
                nullptr},
        Victory{"a home planet missing",
                {{"Alpha", "Home", "Alpha", false}, {"Beta", "Ghost", nullptr, false}},
                nullptr},
        Victory{"holders differing only in case",
                {{"Alpha", "Home", "Alpha", false}, {"Beta", "Vega", "alpha", false}},
                nullptr},
        Victory{"one home held by a third empire",
                {{"Alpha", "Home", "Alpha", false},
                 {"Beta", "Vega", "Alpha", false},
                 {"Gamma", "Tau", "Beta", false}},
                nullptr},
        Victory{"a resigned empire's home now of nobody",
                {{"Alpha", "Home", "Alpha", false}, {"Beta", "Vega", "", true}},
                nullptr},
        Victory{"a resigned empire still told",
                {{"Alpha", "Home", "Alpha", false}, {"Beta", "Vega", "Alpha", true}},
                "Alpha",
                {"V|Alpha|Alpha", "V|Beta|Alpha"}}),
    [](const ::testing::TestParamInfo<Victory>& param) {
      // Test names may not hold blanks or apostrophes, so these are dropped: "no empires" becomes
      // "noempires". What remains must still differ between cases.
      std::string name;
      for (const char* p = param.param.what; *p != 0; ++p) {
        if (*p != ' ' && *p != '\'') name += *p;
      }
      return name;
    });

}  // namespace
