// End-to-end tests of the log against the names that players choose: a name
// holding a line feed reaches the log escaped, so that every line of the log
// is a line that a run wrote, and the console keeps the name's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/game_files.h"
#include "support/game_fixture.h"

namespace {

TEST(LogLinesTest, WinnerWhoseNameHoldsALineFeedForgesNoLine) {
  HostFixture host;
  std::string game = host.add_game("orion", detail_text("Orion", {"nomovement", "noproduction"}));
  const std::string forger = "A\n! 12:00:00  X";  // 15 characters, as a name field holds
  make_game_files(game, {{"Mu", 0, 0, forger, 15, 30, true}, {"Tor", 5, 5, forger, 15, 30, true}},
                  {{forger, "Mu"}, {"Bob", "Tor"}});
  ProgramRun run = host.run({"turn", "-game", "Orion"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("+ Victory for " + forger), std::string::npos) << "the console as ever";

  std::vector<LogRun> runs = parse_log(read_file(host.log_file()));
  ASSERT_EQ(runs.size(), 1u);
  std::vector<std::string> texts;
  for (const LogLine& line : runs[0].lines) {
    EXPECT_NE(line.prefix, 0) << "a line no run wrote: " << line.text;
    texts.push_back(line.text);
  }
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Victory for A\\x0A! 12:00:00  X"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "X"), texts.end());
}

}  // namespace
