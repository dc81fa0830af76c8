// Tests of what the phases return: the code of the first write that failed,
// with the rest of the phase still carried out, so that the turn can tell a
// failed phase from its result.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "rules/rules.h"
#include "support/exchange_text.h"
#include "support/rules_game.h"
#include "util/file.h"
#include "util/result.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kHome = "Home|Alpha|0|0|15|10|1";
const std::string kVega = "Vega|Alpha|2|8|15|6|1";
const std::string kFleet1 = "1|Alpha|Home|Vega|2|20|0";
const std::string kFleet2 = "2|Beta|Vega|Home|3|20|0";

struct PhaseCase {
  const char* what;
  int (*phase)(const detail* d, const char* game_dir);
  Lines tables;   // after the phase, whose first write failed
  Lines reports;  // likewise
};

void PrintTo(const PhaseCase& c, std::ostream* os) {
  *os << c.what;
}

// Alpha holds Home and Beta's home Vega; each empire has a fleet far from
// arriving, and orders.data asks for two lists.
class PhaseResultTest : public RulesTest, public ::testing::WithParamInterface<PhaseCase> {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    add_planet("Home", 0, 0, "Alpha", 10, 15, true);
    add_planet("Vega", 2, 8, "Alpha", 6, 15, true);
    add_empire("Alpha", "Home");
    add_empire("Beta", "Vega");
    add_fleet(1, "Alpha", "Home", "Vega", 2, 20);
    add_fleet(2, "Beta", "Vega", "Home", 3, 20);
    write_orders(prefix_, {make_order::planets("Alpha"), make_order::fleets("Beta")});
  }
};

TEST_P(PhaseResultTest, FirstFailedWriteIsReturnedAndThePhaseGoesOn) {
  const PhaseCase& c = GetParam();
  detail d = game_detail();
  file_fault_set(1);
  int rc = c.phase(&d, prefix_.c_str());
  file_fault_set(0);
  EXPECT_EQ(rc, RC_IO);
  EXPECT_EQ(tables(), c.tables);
  EXPECT_EQ(reports(), c.reports);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, PhaseResultTest,
    ::testing::Values(PhaseCase{"movement",
                                [](const detail* d, const char*) { return phase_movement(d); },
                                {kHome, kVega, kFleet1, "2|Beta|Vega|Home|3|16|0"},
                                {}},
                      PhaseCase{
                          "orders",
                          [](const detail* d, const char* dir) { return phase_orders(d, dir); },
                          {kHome, kVega, kFleet1, kFleet2},
                          {"F"}},
                      PhaseCase{"production",
                                [](const detail*, const char*) { return phase_production(); },
                                {kHome, "Vega|Alpha|2|8|15|21|1", kFleet1, kFleet2},
                                {}},
                      PhaseCase{"victory",
                                [](const detail*, const char*) { return phase_victory(); },
                                {kHome, kVega, kFleet1, kFleet2},
                                {"V|Beta|Alpha"}}),
    [](const ::testing::TestParamInfo<PhaseCase>& param) { return std::string(param.param.what); });

}  // namespace
