// The join and resign orders: which planet a new empire gets, the three
// reports of a join, refusals, and what a resignation frees and deletes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/orders_game.h"
#include "support/exchange_text.h"
#include "support/rules_game.h"
#include "util/file.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class JoinTest : public OrdersGame {};

// Generation order differs from name order, and the first planet is taken.
const std::vector<PlanetRow> kGalaxy = {
    {"Zeta", 0, 0, "", 4, 9, true},
    {"Mu", 3, 4, "", 7, 11},
    {"Alpha", 10, 10, "", 2, 3},
    {"Kappa", -20, 5, "", 1, 1},
};

TEST_F(JoinTest, TwoJoinsTakeTheFirstTwoUnclaimedPlanetsInGenerationOrder) {
  play(kGalaxy, {}, {}, {make_order::join(11, "Aurora"), make_order::join(12, "borealis")});
  // The map of Mu reaches Alpha at distance 7; Kappa lies 23 away.
  EXPECT_THAT(reports(), ElementsAre("J 11 Mu", "P Aurora: Mu(3,4) 15/30",
                                     "M Aurora @Mu: Alpha(10,10), Mu(3,4), Zeta(0,0)", "J 12 Alpha",
                                     "P borealis: Alpha(10,10) 15/30",
                                     "M borealis @Alpha: Alpha(10,10), Mu(3,4)"));
  EXPECT_THAT(planets_in(dir()),
              ElementsAre(kGalaxy[0], PlanetRow{"Mu", 3, 4, "Aurora", 15, 30, true},
                          PlanetRow{"Alpha", 10, 10, "borealis", 15, 30, true}, kGalaxy[3]));
  EXPECT_THAT(empires_in(dir()),
              ElementsAre(EmpireRow{"Aurora", "Mu"}, EmpireRow{"borealis", "Alpha"}));
}

// Only the claimed flag makes a planet taken: an owner without the flag
// (something the host itself never leaves) does not keep it.
TEST_F(JoinTest, OnlyTheClaimedFlagDecides) {
  play({{"Zeta", 0, 0, "", 5, 10, true}, {"Mu", 3, 4, "Ghost", 5, 10, false}}, {}, {},
       {make_order::join(1, "Aurora")});
  EXPECT_THAT(reports(),
              ElementsAre("J 1 Mu", "P Aurora: Mu(3,4) 15/30", "M Aurora @Mu: Mu(3,4), Zeta(0,0)"));
}

TEST_F(JoinTest, RefusalsChangeNothing) {
  struct Case {
    const char* what;
    std::vector<PlanetRow> planets;
    std::vector<EmpireRow> empires;
    std::vector<order> orders;
    std::vector<std::string> reports;
  };
  const std::vector<Case> cases = {
      {"name taken in other letter case",
       kGalaxy,
       {{"Aurora", "Zeta"}},
       {make_order::join(5, "AURORA")},
       {"j 5 D"}},
      {"name of an empire that resigned this turn",
       kGalaxy,
       {{"Aurora", "Zeta"}},
       {make_order::resign("Aurora"), make_order::join(6, "Aurora")},
       {"j 6 D"}},
      {"every planet claimed",
       {{"Zeta", 0, 0, "", 1, 1, true}, {"Mu", 1, 1, "Ghost", 1, 1, true}},
       {},
       {make_order::join(7, "Aurora")},
       {"j 7 F"}},
      {"no planets at all", {}, {}, {make_order::join(8, "Aurora")}, {"j 8 F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_dir();
    make_game_files(dir(), c.planets, c.empires);
    std::vector<PlanetRow> planets_before = planets_in(dir());
    write_orders(dir(), c.orders);
    run_phase();
    EXPECT_EQ(reports(), c.reports);
    if (c.orders.size() == 1) {
      EXPECT_EQ(planets_in(dir()), planets_before);
      EXPECT_EQ(empires_in(dir()), c.empires);
    }
  }
}

// Names no empire may take are refused as taken ('D', the reason front ends
// already know); names that merely resemble them are accepted.
TEST_F(JoinTest, NamesThatAreNobodysAreRefused) {
  struct Case {
    const char* what;
    std::string name;
    std::string report;
  };
  const Case cases[] = {
      {"empty: the owner of the planets of nobody", "", "j 1 D"},
      {"a space first", " Aurora", "j 1 D"},
      {"a lone space", " ", "j 1 D"},
      {"the broadcast recipient", "*", "j 1 D"},
      {"a space further on", "Red Dawn", "J 1 Mu"},
      {"an asterisk among other characters", "**", "J 1 Mu"},
      {"an asterisk first", "*Star", "J 1 Mu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_dir();
    make_game_files(dir(), kGalaxy, {});
    std::vector<PlanetRow> planets_before = planets_in(dir());
    write_orders(dir(), {make_order::join(1, c.name)});
    run_phase();
    ASSERT_FALSE(reports().empty());
    EXPECT_EQ(reports().front(), c.report);
    if (c.report[0] == 'j') {
      EXPECT_EQ(reports().size(), 1u);
      EXPECT_EQ(planets_in(dir()), planets_before);
      EXPECT_THAT(empires_in(dir()), IsEmpty());
    } else {
      EXPECT_THAT(empires_in(dir()), ElementsAre(EmpireRow{c.name, "Mu"}));
    }
  }
}

// No order under the empty name acts for the planets of nobody, not even in
// a game where an empty-named empire was let in before (its record stands in
// the file, and a fleet of its is in flight).
TEST_F(JoinTest, EmptyNameOwnsNothing) {
  play(kGalaxy, {{"", "Zeta"}}, {{1, "", "Mu", "Alpha", 2, 9}},
       {make_order::planets(""), make_order::fleets(""), make_order::map("", "Mu"),
        make_order::send("", "Mu", "Alpha", 1), make_order::send("", "zeta", "Kappa", 4),
        make_order::join(2, "")});
  EXPECT_THAT(reports(), ElementsAre("P :", "F :", "m  @Mu U", "s  Mu>Alpha 1 U",
                                     "s  zeta>Kappa 4 U", "j 2 D"));
  EXPECT_EQ(planets_in(dir()), kGalaxy);
  EXPECT_THAT(fleets_in(dir()), ElementsAre(FleetRow{1, "", "Mu", "Alpha", 2, 9}));
}

TEST_F(JoinTest, NewEmpireKeepsItsNameAsWritten) {
  play(kGalaxy, {}, {}, {make_order::join(3, "aUrOra"), make_order::join(4, "AURORA")});
  EXPECT_THAT(empires_in(dir()), ElementsAre(EmpireRow{"aUrOra", "Mu"}));
  EXPECT_EQ(reports().back(), "j 4 D");
}

// A write that fails at any step of a join: the empire and its home planet
// are stored both or neither, and a join that was not stored is not reported.
class JoinFaultTest : public RulesTest, public ::testing::WithParamInterface<long> {
 protected:
  void SetUp() override {
    RulesTest::SetUp();
    add_planet("Zeta", 0, 0, "", 4, 9, true);
    add_planet("Mu", 3, 4, "", 7, 11);
  }
  // The live empires in the data file, whether or not the index knows them
  // (a pack builds the index anew from the data file).
  std::vector<std::string> live_empires() {
    std::vector<std::string> out;
    empire e{};
    for (int rc = empire_first(&e, FILE_ORDER); rc == RC_OK; rc = empire_next(&e, FILE_ORDER)) {
      if (empire_deleted(&e) == 0) out.push_back(std::string(e.name) + "@" + e.homeworld);
    }
    return out;
  }
};

TEST_P(JoinFaultTest, EmpireAndHomePlanetAreStoredBothOrNeither) {
  order o = make_order::join(1, "Aurora");
  file_fault_set(GetParam());
  int rc = join_order(&o);
  long writes = file_fault_writes();
  file_fault_set(0);
  std::vector<std::string> empires = live_empires();
  std::string mu = describe(get_planet("Mu"));
  if (GetParam() > writes) {
    EXPECT_EQ(rc, RC_OK);
  } else {
    EXPECT_NE(rc, RC_OK);
  }
  if (empires.empty()) {
    EXPECT_EQ(mu, "Mu||3|4|11|7|0") << "no empire, so its home planet is as it was";
    EXPECT_EQ(reports(), std::vector<std::string>{});
  } else {
    EXPECT_EQ(empires, std::vector<std::string>{"Aurora@Mu"});
    EXPECT_EQ(mu, "Mu|Aurora|3|4|15|30|1");
  }
}

// Past the empire's record, its index entry and the planet come the reports.
INSTANTIATE_TEST_SUITE_P(EveryWrite, JoinFaultTest, ::testing::Range(1L, 8L));

class ResignTest : public OrdersGame {
 protected:
  const std::vector<PlanetRow> planets_ = {
      {"Mu", 3, 4, "Aurora", 15, 42, true},
      {"Alpha", 10, 10, "aurora", 3, 7, false},
      {"Kappa", -20, 5, "Borealis", 15, 30, true},
      {"Zeta", 0, 0, "", 4, 9, true},
  };
  const std::vector<EmpireRow> empires_ = {{"Aurora", "Mu"}, {"Borealis", "Kappa"}};
  const std::vector<FleetRow> fleets_ = {
      {5, "Aurora", "Mu", "Kappa", 10, 23},
      {2, "Borealis", "Kappa", "Mu", 5, 23},
      {3, "AURORA", "Mu", "Zeta", 1, 4},
      {4, "Aurora", "Mu", "Alpha", 2, 7, true},  // arrived earlier this turn
  };

  // The planets with the resigned owner's ones freed; ships and flags stay.
  std::vector<PlanetRow> freed() const {
    std::vector<PlanetRow> p = planets_;
    p[0].owner = p[1].owner = "";
    return p;
  }
  // The fleets with every fleet of the resigned owner deleted.
  std::vector<FleetRow> deleted() const {
    std::vector<FleetRow> f = fleets_;
    f[0].deleted = f[2].deleted = f[3].deleted = true;
    return f;
  }
};

TEST_F(ResignTest, OtherLetterCaseFreesPlanetsAndDeletesFleets) {
  play(planets_, empires_, fleets_, {make_order::resign("aURORA")});
  EXPECT_THAT(reports(), IsEmpty());
  EXPECT_EQ(console_, processing_line("resign") + kOrdersProcessed);
  EXPECT_THAT(empires_in(dir()), ElementsAre(EmpireRow{"Aurora", "Mu", true}, empires_[1]));
  EXPECT_EQ(planets_in(dir()), freed());
  EXPECT_EQ(fleets_in(dir()), deleted());
}

TEST_F(ResignTest, ResigningTwiceLeavesEverythingDeleted) {
  play(planets_, empires_, fleets_, {make_order::resign("Aurora"), make_order::resign("AURORA")});
  EXPECT_THAT(empires_in(dir()), ElementsAre(EmpireRow{"Aurora", "Mu", true}, empires_[1]));
  EXPECT_EQ(planets_in(dir()), freed());
  EXPECT_EQ(fleets_in(dir()), deleted());
}

TEST_F(ResignTest, NameWithoutAnEmpireStillFreesAndDeletes) {
  play(planets_, {empires_[1]}, fleets_, {make_order::resign("Aurora")});
  EXPECT_THAT(empires_in(dir()), ElementsAre(empires_[1]));
  EXPECT_EQ(planets_in(dir()), freed());
  EXPECT_EQ(fleets_in(dir()), deleted());
}

// Freed planets are not handed out again: they stay claimed.
TEST_F(ResignTest, FreedHomePlanetIsNotHandedOutAgain) {
  play(planets_, empires_, fleets_, {make_order::resign("Aurora"), make_order::join(9, "Cyan")});
  EXPECT_THAT(reports(), ElementsAre("J 9 Alpha", "P Cyan: Alpha(10,10) 15/30",
                                     "M Cyan @Alpha: Alpha(10,10), Mu(3,4)"));
}

}  // namespace
