// The README's demo, scripts/demo.sh, run with the programs of this build: it
// must play its game to the end without an error and show the reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/testfs.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(DemoTest, PlaysTheShippedGameToTheEnd) {
  TempDir tmp;
  ProgramEnv env{{{"CORVANTH_BIN_DIR", CORVANTH_BIN_DIR}, {"TMPDIR", tmp.path()}}};
  ProgramRun run =
      run_program("/bin/bash", {CORVANTH_SOURCE_DIR "/scripts/demo.sh"}, tmp.path(), env);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_THAT(run.out, Not(HasSubstr("\n! ")));
  EXPECT_THAT(run.out, HasSubstr("(exit status 0)"));
  EXPECT_THAT(run.out, Not(HasSubstr("(exit status 1")));
  // Every kind of report the game makes whatever the dice say; a victory depends on them.
  std::string kinds = run.out.substr(run.out.find("Report kinds shown: "));
  kinds = kinds.substr(20, kinds.find('\n') - 20);
  for (char k : std::string("ABDFIJMPSWjmsw")) {
    EXPECT_NE(kinds.find(k), std::string::npos) << "kind " << k << " not shown: " << kinds;
  }
  // It ends with the operator's views: the turns on record, the last one
  // played again, and where the map and the page of the game are.
  EXPECT_THAT(run.out,
              HasSubstr("$ corvanth-admin history -path config/ -game Vega\n"
                        " turn  started              orders  reports  state          bytes\n"));
  EXPECT_THAT(run.out, HasSubstr("finished"));
  EXPECT_THAT(run.out, Not(HasSubstr("UNFINISHED")));
  EXPECT_THAT(run.out, HasSubstr(" -turn "));
  EXPECT_THAT(run.out, HasSubstr("\nidentical\n"));
  for (const std::string label : {"The map of the game: ", "Its web page: "}) {
    std::size_t at = run.out.find(label);
    ASSERT_NE(at, std::string::npos) << label;
    std::string file = run.out.substr(at + label.size());
    file = file.substr(0, file.find('\n'));
    EXPECT_EQ(file.rfind(tmp.path(), 0), 0u) << file;
    EXPECT_TRUE(file_present(file)) << file;
    const bool png = file.size() > 4 && file.compare(file.size() - 4, 4, ".png") == 0;
    EXPECT_THAT(read_file(file), HasSubstr(png ? "\x89PNG" : "<svg")) << file;
  }
}

}  // namespace
