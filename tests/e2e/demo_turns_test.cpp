// The README's turns demo, scripts/demo-turns.sh, run on a game made here:
// it must play all its turns and leave the game as its orders say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/game_files.h"
#include "support/game_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(DemoTurnsTest, PlaysEveryTurnOfACreatedGame) {
  HostFixture host;
  std::string game = host.add_game("orion", detail_text("Orion"));
  make_game_files(game, {{"Vela", 0, 0}, {"Rigel", 5, -3}, {"Deneb", -9, 2}, {"Altair", 12, 12}});

  ProgramEnv env{{{"CORVANTH_PROGRAM", CORVANTH_BIN}, {"ORDERS_HELPER", CORVANTH_DEMO_ORDERS_BIN}}};
  ProgramRun run = run_program(
      "/bin/bash", {CORVANTH_SOURCE_DIR "/scripts/demo-turns.sh", host.config(), "Orion", game},
      host.root(), env);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* line :
       {"J 1 Vela", "J 2 Rigel", "J 3 Deneb", "M Aurora @Vela: Rigel(5,-3), Vela(0,0)",
        "m Borealis @Vela U", "W Borealis from Cyan: Shall we?", "w Cyan to Nobody R", "j 4 D",
        "J 4 Altair", "W Cyan from Borealis: Welcome back"}) {
    EXPECT_THAT(run.out, HasSubstr(line));
  }
  EXPECT_THAT(run.out, Not(HasSubstr("! ")));
  EXPECT_FALSE(file_present(game + "report.data"));
  EXPECT_EQ(empires_in(game).size(), 3u);
}

}  // namespace
