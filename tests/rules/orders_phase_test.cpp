// The orders phase: which orders of orders.data are carried out, what the
// console shows, and that the orders file is left as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rules/orders_game.h"
#include "services/msg.h"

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
// carried out, and the phase still ends with its summary.  The console is as
// ever; the log tells from which byte on orders were not read, and why.
TEST_F(OrdersPhaseTest, UnreadableRecordEndsThePhase) {
  struct Case {
    const char* what;
    std::string bytes;  // put between the first join and the rest
    bool rest;          // whether further orders follow
    std::string why;
  };
  const std::vector<Case> cases = {
      {"unknown kind in the middle", "X", true, "unknown order kind"},
      {"lower-case kind in the middle", "j", true, "unknown order kind"},
      {"record cut short at the end", std::string("J\x07\x00", 3), false,
       "the file ends inside a record"},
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
    EXPECT_THAT(warnings(), ElementsAre("? Orders from byte 29 of " + dir() +
                                        "orders.data not read: " + c.why));
  }
}

// Without an orders file there is nothing to carry out, and nothing is said.
// One that is there but cannot be read, or is no orders file, skips the phase
// as ever, with nothing on the console; the log says so.  A FIFO in its place
// must not hold the turn (the alarm ends a test that would hang).
TEST_F(OrdersPhaseTest, MissingOrWrongOrdersFileSkipsThePhaseAndOnlyTheLogTells) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
    std::string warning;  // after "? No orders read: "
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::string&) {}, ""},
      {"wrong magic",
       [](const std::string& p) {
         write_file(p, kReportMagic + std::string("P Aurora\0\0\0\0\0\0\0\0", 17));
       },
       "bad header in orders file "},
      {"shorter than its magic", [](const std::string& p) { write_file(p, "CRV1"); },
       "bad header in orders file "},
      {"empty", [](const std::string& p) { write_file(p, ""); }, "bad header in orders file "},
      {"a directory", [](const std::string& p) { make_dir(p); }, "cannot read orders file "},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "cannot read orders file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_dir();
    make_game_files(dir(), kPlanets);
    c.make(orders_path());
    ::alarm(20);
    run_phase();
    ::alarm(0);
    EXPECT_EQ(console_, "");
    EXPECT_THAT(reports(), IsEmpty());
    EXPECT_THAT(empires_in(dir()), IsEmpty());
    if (c.warning.empty()) {
      EXPECT_THAT(log_, IsEmpty());
    } else {
      EXPECT_THAT(log_, ElementsAre("? No orders read: " + c.warning + dir() + "orders.data"));
    }
  }
}

// The front end owns orders.data; the host only reads it, so a file that it
// may read but not write (mode 0444) is carried out all the same.  Modes do
// not bind root: a child process gives up root to run the phase.
TEST_F(OrdersPhaseTest, OrdersFileThatMayOnlyBeReadIsCarriedOut) {
  make_game_files(dir(), kPlanets);
  write_orders(dir(), {make_order::join(1, "Aurora")});
  ASSERT_EQ(::chmod(orders_path().c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_->path().c_str(), 0777), 0);
  for (const char* f : {"empire", "planet", "fleets"}) {
    for (const char* ext : {".data", ".index"}) {
      ASSERT_EQ(::chmod(dir_->file(std::string(f) + ext).c_str(), 0666), 0);
    }
  }
  const std::string prefix = dir();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(97);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    msg_set_console(quiet);
    open_turn_files(prefix);
    int rc = phase_orders(&detail_, prefix.c_str());
    close_turn_files();
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 97) GTEST_SKIP() << "no user to give up root for";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_THAT(reports(), ElementsAre("J 1 Mu", "P Aurora: Mu(3,4) 15/30", "M Aurora @Mu: Mu(3,4)"));
}

TEST_F(OrdersPhaseTest, OrdersFileOfOnlyItsMagicJustEndsThePhase) {
  play(kPlanets, {}, {}, {});
  EXPECT_EQ(read_file(orders_path()), kOrdersMagic);
  EXPECT_EQ(console_, kOrdersProcessed);
  EXPECT_THAT(reports(), IsEmpty());
}

}  // namespace
