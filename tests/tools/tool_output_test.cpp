// Tests of the check that keeps the tools' output files away from a game's
// own files, whatever name leads to them.
#include "tool_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/testfs.h"
#include "util/result.h"

namespace {

namespace fs = std::filesystem;

// A game directory with a table, a turn record holding a second name of it,
// and beside it a directory of links leading into the game.
class ToolOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dir(game());
    write_file(game() + "detail.data", "name Vega\n");
    write_file(game() + "planet.data", "table");
    fs::create_directories(game() + "history/0001");
    ASSERT_EQ(::link((game() + "planet.data").c_str(), (game() + "history/0001/planet.data").c_str()), 0);
    write_file(game() + "history/0001/report.data", "report");
    make_dir(elsewhere());
    fs::create_symlink(game() + "planet.data", elsewhere() + "to-table");
    fs::create_symlink(game(), elsewhere() + "to-game");
    fs::create_symlink(game() + "history", elsewhere() + "to-history");
    ASSERT_EQ(::link((game() + "history/0001/report.data").c_str(), (elsewhere() + "hard").c_str()), 0);
    write_file(elsewhere() + "mine.svg", "old picture");
  }
  std::string game() const { return root_.file("vega/"); }
  std::string elsewhere() const { return root_.file("out/"); }

  TempDir root_;
};

TEST_F(ToolOutputTest, AFileThatIsOrLeadsToTheGamesOwnIsRefused) {
  struct Case {
    std::string name;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {game() + "planet.data", false},
      {game() + "map.svg", false},  // a new file among the game's own
      {game() + "history/0001/report.data", false},
      {game() + "history/0002/report.data", false},
      {root_.file("vega/../vega/planet.data"), false},
      {elsewhere() + "to-table", false},               // a link to a table
      {elsewhere() + "to-game/empire.index", false},   // through a linked directory
      {elsewhere() + "to-history/0001/record", false},
      {elsewhere() + "hard", false},  // a second name of a record's report
      {elsewhere() + "mine.svg", true},
      {elsewhere() + "new.svg", true},
      {root_.file("vega.svg"), true},  // beside the game directory, not in it
  };
  for (const std::string& game_dir : {game(), root_.file("vega"), elsewhere() + "to-game/"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " with the game at " + game_dir);
      std::string error;
      EXPECT_EQ(tool_output_file_allowed(c.name, game_dir, error), c.allowed ? RC_OK : RC_BAD);
      EXPECT_EQ(error.empty(), c.allowed) << error;
    }
  }
  EXPECT_EQ(read_file(game() + "planet.data"), "table");
}

TEST_F(ToolOutputTest, ADirectoryInOrBelowTheGameIsRefused) {
  struct Case {
    std::string dir;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {game(), false},
      {root_.file("vega"), false},
      {game() + "history", false},
      {game() + "mail/", false},  // made below the game directory
      {elsewhere() + "to-game", false},
      {elsewhere() + "to-history/0001/", false},
      {elsewhere(), true},
      {elsewhere() + "mail", true},
      {root_.path(), true},  // above the game directory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    std::string error;
    EXPECT_EQ(tool_output_dir_allowed(c.dir, game(), error), c.allowed ? RC_OK : RC_BAD);
    EXPECT_EQ(error.empty(), c.allowed) << error;
  }
}

TEST_F(ToolOutputTest, AReportBelongsToTheGameThatHoldsItOrItsRecord) {
  const std::string canonical = fs::canonical(game()).string() + "/";
  EXPECT_EQ(tool_game_dir_of(game() + "report.data"), canonical);
  EXPECT_EQ(tool_game_dir_of(game() + "history/0001/report.data"), canonical);
  EXPECT_EQ(tool_game_dir_of(elsewhere() + "to-history/0001/report.data"), canonical);
  EXPECT_EQ(tool_game_dir_of(elsewhere() + "report.data"), std::nullopt);
}

}  // namespace
