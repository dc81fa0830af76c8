// Tests of the send order: the five refusals in their order, the launched
// fleet with its number, and what it takes off the origin.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "exchange/orders.h"
#include "rules/rules.h"
#include "support/exchange_text.h"
#include "support/rules_game.h"

namespace {

// Alpha holds Home (10 ships) at the centre; Edge lies exactly 40 away,
// Beyond 41; Beta holds Yonder.
class SendTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    add_planet("Home", 0, 0, "Alpha", 10, 15, true);
    add_planet("Edge", 40, -12, "", 3, 7);
    add_planet("Beyond", -41, 0, "", 3, 7);
    add_planet("Yonder", 5, 5, "Beta", 20, 15, true);
  }

  void send(const char* empire_name, const char* origin, const char* destination, int32_t ships,
            int32_t maxdist = 40) {
    order o = make_order::send(empire_name, origin, destination, ships);
    detail d = game_detail(maxdist);
    EXPECT_EQ(send_order(&o, &d), 0);
  }
};

struct Refusal {
  const char* what;
  const char* empire_name;
  const char* origin;
  const char* destination;
  int32_t ships;
  int32_t maxdist;
  char reason;
};

TEST_F(SendTest, RefusalsNameTheFirstFailedTestAndChangeNothing) {
  const Refusal cases[] = {
      {"no destination, whatever else is wrong", "Nobody", "Nowhere", "Elsewhere", -1, -5, 'D'},
      {"no origin", "Nobody", "Nowhere", "edge", -1, -5, 'O'},
      {"origin of another empire", "Alpha", "yonder", "EDGE", 1, 40, 'U'},
      {"owner differing only in case", "alpha", "Home", "Edge", 1, 40, 'U'},
      {"zero ships beyond reach", "Alpha", "home", "beyond", 0, 40, 'S'},
      {"negative ships beyond reach", "Alpha", "HOME", "Beyond", -1, 40, 'S'},
      {"more ships than the origin holds", "Alpha", "Home", "Edge", 11, 40, 'S'},
      {"one step beyond reach", "Alpha", "hOmE", "beYOND", 10, 40, 'M'},
      {"negative reach", "Alpha", "Home", "Home", 1, -1, 'M'},
  };
  std::vector<std::string> before = tables();
  std::vector<std::string> expected;
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    send(c.empire_name, c.origin, c.destination, c.ships, c.maxdist);
    expected.push_back(std::string("s|") + c.empire_name + "|" + c.origin + "|" + c.destination +
                       "|" + std::to_string(c.ships) + "|" + c.reason);
    EXPECT_EQ(tables(), before);
  }
  EXPECT_EQ(reports(), expected);
}

TEST_F(SendTest, LaunchCarriesStoredNamesAndTakesTheShips) {
  send("Alpha", "hOME", "edge", 4);

  EXPECT_EQ(reports(), (std::vector<std::string>{"S|Alpha|1|Home|Edge|4"}));
  ASSERT_TRUE(get_fleet(1).has_value());
  EXPECT_EQ(describe(*get_fleet(1)), "1|Alpha|Home|Edge|4|40|0");
  EXPECT_EQ(describe(get_planet("Home")), "Home|Alpha|0|0|15|6|1");
  EXPECT_EQ(describe(get_planet("Edge")), "Edge||40|-12|7|3|1") << "claimed, nothing else";
}

TEST_F(SendTest, LaterSendsTakeWhatEarlierOnesLeft) {
  send("Alpha", "Home", "Yonder", 6);
  send("Alpha", "Home", "Yonder", 5);
  send("Alpha", "Home", "Edge", 4);

  EXPECT_EQ(reports(),
            (std::vector<std::string>{"S|Alpha|1|Home|Yonder|6", "s|Alpha|Home|Yonder|5|S",
                                      "S|Alpha|2|Home|Edge|4"}));
  planet home = get_planet("Home");
  EXPECT_EQ(home.ships, 0);
  EXPECT_EQ(std::string(home.owner), "Alpha") << "an emptied origin stays owned";
}

TEST_F(SendTest, FleetToItsOwnOriginRejoinsItNextPhase) {
  send("Alpha", "Home", "home", 7);
  ASSERT_TRUE(get_fleet(1).has_value());
  EXPECT_EQ(describe(*get_fleet(1)), "1|Alpha|Home|Home|7|0|0");
  EXPECT_EQ(get_planet("Home").ships, 3) << "the claim must not put the ships back";

  detail d = game_detail();
  EXPECT_EQ(phase_movement(&d), 0);
  EXPECT_EQ(get_planet("Home").ships, 10);
  EXPECT_EQ(reports(), (std::vector<std::string>{"S|Alpha|1|Home|Home|7", "A|Alpha|1"}));
}

struct Numbering {
  const char* what;
  std::vector<int32_t> fleets;
  bool last_deleted;
  int32_t expected;
};

void PrintTo(const Numbering& n, std::ostream* os) {
  *os << n.what;
}

class SendNumbering : public SendTest, public ::testing::WithParamInterface<Numbering> {};

TEST_P(SendNumbering, NextNumberFollowsTheHighestInTheFile) {
  const Numbering& c = GetParam();
  for (std::size_t i = 0; i < c.fleets.size(); ++i) {
    bool deleted = c.last_deleted && i + 1 == c.fleets.size();
    add_fleet(c.fleets[i], "Beta", "Yonder", "Home", 1, 9, deleted);
  }
  send("Alpha", "Home", "Edge", 1);
  std::string number = std::to_string(c.expected);
  EXPECT_EQ(reports(), (std::vector<std::string>{"S|Alpha|" + number + "|Home|Edge|1"}));
  ASSERT_TRUE(get_fleet(c.expected).has_value());
  EXPECT_EQ(describe(*get_fleet(c.expected)), number + "|Alpha|Home|Edge|1|40|0");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SendNumbering,
    ::testing::Values(Numbering{"empty file", {}, false, 1},
                      Numbering{"gap below the highest", {1, 2, 5}, false, 6},
                      Numbering{"inserted out of order", {5, 1, 2}, false, 6},
                      Numbering{"highest arrived this turn", {1, 2, 5}, true, 6},
                      Numbering{"highest possible number", {3, INT32_MAX}, false, INT32_MIN}),
    [](const ::testing::TestParamInfo<Numbering>& param) {
      std::string name;
      for (const char* p = param.param.what; *p != 0; ++p) {
        if (*p != ' ') name += *p;
      }
      return name;
    });

}  // namespace
