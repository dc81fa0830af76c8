// Tests of the send order: the five refusals in their order, the launched
// fleet with its number, and what it takes off the origin.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "exchange/orders.h"
#include "rules/rules.h"
#include "support/exchange_text.h"
#include "support/rules_game.h"
#include "util/file.h"
#include "util/result.h"
#include "support/fault_switch.h"

namespace {

// Alpha holds Home (10 ships) at the centre; Edge lies exactly 40 away,
// Beyond 41; Beta holds Yonder.
class SendTest : public RulesTest {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    add_galaxy();
  }
  void add_galaxy() {
    add_planet("Home", 0, 0, "Alpha", 10, 15, true);
    add_planet("Edge", 40, -12, "", 3, 7);
    add_planet("Beyond", -41, 0, "", 3, 7);
    add_planet("Yonder", 5, 5, "Beta", 20, 15, true);
  }
  // The game as SetUp leaves it, in files made anew.
  void restart() {
    close_turn_files();
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove(entry.path());
    }
    ASSERT_NO_FATAL_FAILURE(create_tables(prefix_));
    ASSERT_NO_FATAL_FAILURE(open_turn_files(prefix_));
    add_galaxy();
  }

  void send(const char* empire_name, const char* origin, const char* destination, int32_t ships,
            int32_t maxdist = 40, int expected = RC_OK) {
    order o = make_order::send(empire_name, origin, destination, ships);
    detail d = game_detail(maxdist);
    EXPECT_EQ(send_order(&o, &d), expected);
  }

  // The live fleets in the fleet data file, whether or not the index knows
  // them (a pack builds the index anew from the data file).
  std::vector<std::string> live_fleets() {
    std::vector<std::string> out;
    fleet f{};
    for (int rc = fleets_first(&f, FILE_ORDER); rc == RC_OK; rc = fleets_next(&f, FILE_ORDER)) {
      if (fleets_deleted(&f) == 0) out.push_back(describe(f));
    }
    return out;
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

// A fleet that cannot be stored takes no ship off its origin: a number that
// wraps onto a fleet still in the file is refused by the fleet table, and
// nothing of the send is kept or reported.  The send is refused, not a
// failure (playing the turn again would meet the same fleet).
TEST_F(SendTest, FleetNumberWrappingOntoALiveFleetTakesNoShips) {
  add_fleet(INT32_MIN, "Beta", "Yonder", "Home", 1, 9);
  add_fleet(INT32_MAX, "Beta", "Yonder", "Home", 1, 9);
  std::vector<std::string> before = tables();
  send("Alpha", "Home", "Edge", 4, 40, RC_OK);
  EXPECT_EQ(tables(), before);
  EXPECT_EQ(reports(), std::vector<std::string>{});
}

// A write that fails at any step of the send: the ships are either in a live
// fleet or still on the origin, never both and never neither, and the send
// says it failed.
TEST_F(SendTest, FailedWriteNeverLosesNorDoublesTheShips) {
  for (long nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    ASSERT_NO_FATAL_FAILURE(restart());
    order o = make_order::send("Alpha", "Home", "Edge", 4);
    detail d = game_detail();
    file_fault_set(nth);
    int rc = send_order(&o, &d);
    long writes = file_fault_writes();
    file_fault_set(0);
    std::vector<std::string> fleets = live_fleets();
    int32_t home = get_planet("Home").ships;
    if (nth > writes) {
      EXPECT_EQ(rc, RC_OK);
      EXPECT_EQ(fleets, std::vector<std::string>{"1|Alpha|Home|Edge|4|40|0"});
      EXPECT_EQ(home, 6);
      EXPECT_GE(nth, 4) << "a fleet, its index entry, the origin, the destination, the report";
      break;
    }
    EXPECT_NE(rc, RC_OK);
    if (fleets.empty()) {
      EXPECT_EQ(home, 10) << "no fleet, so the ships stay";
      EXPECT_EQ(reports(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(fleets, std::vector<std::string>{"1|Alpha|Home|Edge|4|40|0"});
      EXPECT_EQ(home, 6) << "the fleet took them";
    }
  }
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
