// The planets, fleets and map orders: which planets and fleets each list
// holds, in which order, and the map's refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "rules/orders_game.h"
#include "util/name.h"

namespace {

using ::testing::ElementsAre;

class ListsTest : public OrdersGame {};

// Gamma is left out because its owner "aurora" differs from "Aurora" in letter case: owners are
// compared exactly, while names are ordered without regard to case. B_x before beta also settles
// how case is folded: '_' sorts before 'e' but after 'E', so names must be compared as lower case.
TEST_F(ListsTest, PlanetListHoldsExactOwnersInNameOrder) {
  play({{"beta", 1, 2, "Aurora", 7, 70},
        {"Delta", 5, 5, "Borealis"},
        {"Alpha", -3, 9, "Aurora", 15, 30},
        {"Gamma", 0, 0, "aurora"},
        {"B_x", 8, -8, "Aurora", 1, 0}},
       {}, {}, {make_order::planets("Aurora"), make_order::planets("Nobody")});
  // An owner without planets still gets its line, ending at the colon with no blank after it.
  EXPECT_THAT(reports(), ElementsAre("P Aurora: Alpha(-3,9) 15/30, B_x(8,-8) 1/0, beta(1,2) 7/70",
                                     "P Nobody:"));
}

// Numbers sort as signed values, so -2 comes before 1 and 5. Fleet 9 is left out as deleted, 3 and
// 7 for their owners; fleet 1 stays in although its origin equals its destination and its distance
// is 0.
TEST_F(ListsTest, FleetListHoldsLiveFleetsOfExactOwnerInNumberOrder) {
  play({{"Mu", 0, 0}, {"Zeta", 9, 9}}, {},
       {{5, "Aurora", "Mu", "Zeta", 10, 9},
        {-2, "Aurora", "Zeta", "Mu", 3, 1},
        {9, "Aurora", "Mu", "Zeta", 4, 5, true},
        {3, "aurora", "Mu", "Zeta", 1, 9},
        {7, "Borealis", "Zeta", "Mu", 8, 2},
        {1, "Aurora", "Zeta", "Zeta", 6, 0}},
       {make_order::fleets("Aurora"), make_order::fleets("Nobody")});
  EXPECT_THAT(reports(), ElementsAre("F Aurora: #-2 Zeta>Mu 3 d1, #1 Zeta>Zeta 6 d0, "
                                     "#5 Mu>Zeta 10 d9",
                                     "F Nobody:"));
}

class MapTest : public OrdersGame {
 protected:
  // Around Centre at (0, 0): the corners at distance 7 are in, one step
  // further is out.
  const std::vector<PlanetRow> planets_ = {
      {"Centre", 0, 0, "Aurora"}, {"Sw", 7, -7, "Borealis"},
      {"East", 8, 0, "Borealis"}, {"nw", -7, 7},
      {"South", 0, -8},           {"far", -8, -8},
      {"ne", 7, 7, "Aurora"},     {"Mine", 30, 30, "Aurora"},
  };
};

// Distance is the larger of the two coordinate differences, so Sw at (7,-7) is in and South at
// (0,-8) is out. Owners play no part in what is shown. The heading keeps the order's spelling of
// the centre, the entry the stored one.
TEST_F(MapTest, MapHoldsEveryPlanetWithinSevenInNameOrder) {
  play(planets_, {}, {}, {make_order::map("Aurora", "cENTRE")});
  EXPECT_THAT(reports(), ElementsAre("M Aurora @cENTRE: Centre(0,0), ne(7,7), nw(-7,7), Sw(7,-7)"));
}

// P answers a centre that does not exist, U one that exists but is not the asker's. The empty name
// needs a check of its own, since it equals the stored owner of nw.
TEST_F(MapTest, RefusalsNameTheCentreAsWritten) {
  play(planets_, {}, {},
       {make_order::map("Aurora", "nowhere"), make_order::map("aurora", "Centre"),
        make_order::map("Aurora", "east"), make_order::map("Aurora", "nw"),
        make_order::map("", "nw")});
  EXPECT_THAT(reports(), ElementsAre("m Aurora @nowhere P", "m aurora @Centre U",
                                     "m Aurora @east U", "m Aurora @nw U", "m  @nw U"))
      << "the empty name is nobody's, so it owns no planet of nobody";
}

// A large galaxy walked while every step looks up two planets: the map must
// come out whole and in name order wherever the centre lies in that order.
TEST_F(MapTest, MapOfALargeGalaxyMatchesEveryDistance) {
  std::vector<PlanetRow> galaxy;
  // The fixed seed repeats the same galaxy from run to run with the same C library.
  std::srand(7);
  for (int i = 0; i < 150; ++i) {
    char name[NAME_SIZE];
    // The names are distinct, because 37 and 1000 share no factor; planet 75 becomes "b775" (75 %
    // 6 = 3, 2775 % 1000 = 775). The mixed letter cases make byte order differ from name order.
    std::snprintf(name, sizeof name, "%c%03d", "qAzbYc"[i % 6], (i * 37) % 1000);
    galaxy.push_back({name, static_cast<int16_t>(std::rand() % 41 - 20),
                      static_cast<int16_t>(std::rand() % 41 - 20), i % 3 == 0 ? "Aurora" : ""});
  }
  std::vector<order> orders;
  std::vector<std::string> expected;
  // These indexes are multiples of 3, so Aurora owns the centres and no map is refused.
  for (int c : {0, 75, 147}) {
    const PlanetRow& centre = galaxy[c];
    orders.push_back(make_order::map("Aurora", centre.name));
    std::vector<PlanetRow> near;
    for (const PlanetRow& p : galaxy) {
      if (std::max(std::abs(p.x - centre.x), std::abs(p.y - centre.y)) <= 7) near.push_back(p);
    }
    std::sort(near.begin(), near.end(), [](const PlanetRow& a, const PlanetRow& b) {
      return name_compare(a.name.c_str(), b.name.c_str()) < 0;
    });
    std::string line = "M Aurora @" + centre.name + ":";
    for (std::size_t i = 0; i < near.size(); ++i) {
      line += (i == 0 ? " " : ", ") + near[i].name + "(" + std::to_string(near[i].x) + "," +
              std::to_string(near[i].y) + ")";
    }
    expected.push_back(line);
  }
  play(galaxy, {}, {}, orders);
  EXPECT_EQ(reports(), expected);
}

}  // namespace
