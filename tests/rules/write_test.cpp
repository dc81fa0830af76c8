// The write order: broadcasts, messages to one empire, and refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/orders_game.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Plays lists of orders on a game of one planet and compares the report lines exactly and in
// order, so a missing, extra or misplaced line fails the test.
class WriteTest : public OrdersGame {
 protected:
  const std::vector<PlanetRow> planets_ = {{"Mu", 0, 0}};
  const std::vector<EmpireRow> empires_ = {{"Cyan", "Mu"}, {"aqua", "Mu"}, {"Borealis", "Mu"}};
};

// Case is ignored in the order: aqua, Borealis, Cyan, where a plain byte comparison would put aqua
// last.
TEST_F(WriteTest, BroadcastReachesEveryEmpireInNameOrderSenderAndResignedIncluded) {
  play(planets_, empires_, {},
       {make_order::resign("Borealis"), make_order::write("aqua", "*", "hello all")});
  EXPECT_THAT(reports(),
              ElementsAre("W aqua from aqua: hello all", "W Borealis from aqua: hello all",
                          "W Cyan from aqua: hello all"));
}

TEST_F(WriteTest, BroadcastWithoutEmpiresReportsNothing) {
  play(planets_, {}, {}, {make_order::write("aqua", "*", "anyone?")});
  EXPECT_THAT(reports(), IsEmpty());
}

// Six orders give seven lines: the one to an empty name yields none, the last broadcast three. *x
// counts as a name and not as a broadcast, and neither an unlisted sender nor an empty text stops
// delivery.
TEST_F(WriteTest, MessagesToOneEmpire) {
  play(planets_, empires_, {},
       {make_order::write("aqua", "cYAN", "hi"), make_order::write("aqua", "", "lost"),
        make_order::write("aqua", "Ghost", "boo"), make_order::write("Cyan", "*x", "star"),
        make_order::write("Nobody", "BOREALIS", ""), make_order::write("aqua", "*", "")});
  EXPECT_THAT(reports(), ElementsAre("W Cyan from aqua: hi", "w aqua to Ghost R", "w Cyan to *x R",
                                     "W Borealis from Nobody: ", "W aqua from aqua: ",
                                     "W Borealis from aqua: ", "W Cyan from aqua: "));
}

}  // namespace
