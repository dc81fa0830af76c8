// The orders phase: which orders of orders.data are carried out, what the
// console shows, and that the orders file is left as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rules/orders_game.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::vector<PlanetRow> kPlanets = {{"Mu", 3, 4}, {"Alpha", 30, 30}};

class OrdersPhaseTest : public OrdersGame {};

TEST_F(OrdersPhaseTest, EachKindReachesItsHandlerWithItsProgressLine) {
  play(kPlanets, {{"Aurora", "Mu"}}, {},
       {
           make_order::planets("Aurora"),
           make_order::fleets("Aurora"),
           make_order::map("Aurora", "Nowhere"),
           make_order::write("Aurora", "Ghost", "hello"),
           make_order::resign("Aurora"),
           make_order::join(4, "Borealis"),
           make_order::send("Borealis", "Mu", "Alpha", 1),
       });
  EXPECT_EQ(console_, processing_line("planets") + processing_line("fleets") +
                          processing_line("map") + processing_line("write") +
                          processing_line("resign") + processing_line("join") +
                          processing_line("send") + kOrdersProcessed);
  std::vector<std::string> got = reports();
  got.resize(6);  // what the send order reports is not this test's business
  EXPECT_THAT(got, ElementsAre("P Aurora:", "F Aurora:", "m Aurora @Nowhere P",
                               "w Aurora to Ghost R", "J 4 Mu", "P Borealis: Mu(3,4) 15/30"));
}

TEST_F(OrdersPhaseTest, OrdersFileIsLeftByteForByte) {
  make_game_files(dir(), kPlanets);
  write_orders(dir(), {make_order::join(1, "Aurora"), make_order::write("Aurora", "*", "hi")});
  const std::string before = read_file(orders_path());
  run_phase();
  EXPECT_EQ(read_file(orders_path()), before);
  std::remove(dir_->file("report.data").c_str());  // as the front end does
  run_phase();                                     // the same orders again, now refused
  EXPECT_EQ(read_file(orders_path()), before);
  EXPECT_EQ(reports().front(), "j 1 D");
}

// The reader stops at a record it cannot read; what lies behind it is not
// carried out, and the phase still ends with its summary.
TEST_F(OrdersPhaseTest, UnreadableRecordEndsThePhase) {
  struct Case {
    const char* what;
    std::string bytes;  // put between the first join and the rest
    bool rest;          // whether further orders follow
  };
  const std::vector<Case> cases = {
      {"unknown kind in the middle", "X", true},
      {"lower-case kind in the middle", "j", true},
      {"record cut short at the end", std::string("J\x07\x00", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_dir();
    TempDir other;
    make_game_files(dir(), kPlanets);
    write_orders(dir(), {make_order::join(1, "Aurora")});
    write_orders(other.prefix(), {make_order::join(2, "Borealis"), make_order::planets("Aurora")});
    std::string bytes = read_file(orders_path()) + c.bytes;
    if (c.rest) bytes += read_file(other.file("orders.data")).substr(8);
    write_file(orders_path(), bytes);

    run_phase();
    EXPECT_EQ(console_, processing_line("join") + kOrdersProcessed);
    EXPECT_THAT(reports(),
                ElementsAre("J 1 Mu", "P Aurora: Mu(3,4) 15/30", "M Aurora @Mu: Mu(3,4)"));
    EXPECT_EQ(read_file(orders_path()), bytes);
  }
}

TEST_F(OrdersPhaseTest, MissingOrWrongOrdersFileSkipsThePhaseSilently) {
  struct Case {
    const char* what;
    bool present;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"missing", false, ""},
      {"wrong magic", true, kReportMagic + std::string("P Aurora\0\0\0\0\0\0\0\0", 17)},
      {"shorter than its magic", true, "CRV1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_dir();
    make_game_files(dir(), kPlanets);
    if (c.present) write_file(orders_path(), c.content);
    run_phase();
    EXPECT_EQ(console_, "");
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_THAT(empires_in(dir()), IsEmpty());
  }
}

TEST_F(OrdersPhaseTest, OrdersFileOfOnlyItsMagicJustEndsThePhase) {
  play(kPlanets, {}, {}, {});
  EXPECT_EQ(read_file(orders_path()), kOrdersMagic);
  EXPECT_EQ(console_, kOrdersProcessed);
  EXPECT_THAT(reports(), IsEmpty());
}

}  // namespace
