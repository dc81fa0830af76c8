// Many `corvanth turn` runs started at once on one configuration directory:
// the run lock lets exactly one of them work; every other one ends with
// "! Corvanth already running" and status 5, and the game's files are those
// of exactly one turn.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/exchange_text.h"
#include "support/game_files.h"
#include "support/game_fixture.h"
#include "support/table_check.h"

namespace {

constexpr int kRuns = 16;

// A game whose turn takes a while (many map orders over many planets), with
// fleets far from arriving, so that a turn is the same whenever it runs.
void make_game(const std::string& dir) {
  std::vector<PlanetRow> planets;
  for (int i = 0; i < 400; ++i) {
    planets.emplace_back("P" + std::to_string(i), static_cast<int16_t>(i % 20),
                         static_cast<int16_t>(i / 20));
  }
  planets[0].owner = "Cyan";
  planets[0].claimed = true;
  make_game_files(dir, planets, {{"Cyan", "P0"}}, {{1, "Cyan", "P0", "P399", 5, 400}});
  std::vector<order> orders{make_order::join(1, "Vega"), make_order::write("Cyan", "*", "hi")};
  for (int i = 0; i < 1000; ++i) orders.push_back(make_order::map("Cyan", "P0"));
  write_orders(dir, orders);
}

TEST(ConcurrentTest, ExactlyOneOfManyTurnsStartedAtOnceRuns) {
  // The game after one turn run alone.
  HostFixture alone;
  make_game(alone.add_game("g", detail_text("Busy")));
  ASSERT_EQ(alone.run({"turn", "-game", "Busy"}).status, 0);
  auto one_turn = alone.game_contents("g");

  HostFixture host;
  make_game(host.add_game("g", detail_text("Busy")));
  // Each run waits at a starting line until all of them are there, so that
  // however slowly the machine starts processes, they all reach the lock while
  // the first one still holds it.
  const std::string start = host.root() + "/start";
  const std::string script =
      "touch \"$0.ready.$1\"; while [ ! -e \"$0\" ]; do sleep 0.005; done; shift; exec \"$@\"";
  std::vector<ProgramRun> runs(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      runs[i] = run_program("/bin/sh",
                            {"-c", script, start, std::to_string(i), CORVANTH_BIN, "-path",
                             host.config(), "turn", "-game", "Busy"},
                            host.root());
    });
  }
  for (int i = 0; i < kRuns; ++i) {
    while (!file_present(start + ".ready." + std::to_string(i))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  write_file(start, "");
  for (auto& t : threads) t.join();

  int worked = 0;
  for (const ProgramRun& run : runs) {
    if (run.status == 0) {
      ++worked;
      continue;
    }
    EXPECT_EQ(run.status, 5) << run.out;
    EXPECT_NE(run.out.find("! Corvanth already running"), std::string::npos) << run.out;
  }
  EXPECT_EQ(worked, 1);
  EXPECT_EQ(host.game_contents("g"), one_turn);
  EXPECT_FALSE(file_present(host.config() + "corvanth.sem"));
  for (const std::string& table : kTableNames) {
    EXPECT_EQ(table_problem(host.game("g"), table, table != "planet"), "");
  }
}

}  // namespace
