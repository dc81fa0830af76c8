// End-to-end tests of the create command: the exact console transcript, the
// log, the files a new game starts with, and the runs that stop early.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/game_fixture.h"
#include "support/testfs.h"

namespace {

// Runs the built program's create command on test hosts and compares console, exit status, log and
// game files with texts built here. A test usually sets up a game through add_vega(), runs the
// command, and holds the output against loaded(), the lines up to the detail file, or created(), a
// complete run. Paths in the expected text come from the fixture. File checks rest on fixed sizes:
// an 8-byte magic, then 44 bytes for a planet record and 20 for its index entry.
const std::string kEmptyPairs[] = {"empire.data", "empire.index", "fleets.data", "fleets.index"};
// The order matters, because the list is compared as a vector with what game_files() gives; a
// leftover pos.temp would make the two differ.
const std::vector<std::string> kGameFiles = {"detail.data", "empire.data",  "empire.index",
                                             "fleets.data", "fleets.index", "planet.data",
                                             "planet.index"};

// Gives the 8 bytes a table file starts with: exactly seven characters are read from text, which
// must have that many, and a NUL is added.
std::string magic(const char* text) {
  return std::string(text, 7) + '\0';
}

class CreateTest : public ::testing::Test {
 protected:
  // The game "Vega" in directory "vega" with `lines` in its detail file.
  std::string add_vega(const std::vector<std::string>& lines) {
    return host_.add_game("vega", detail_text("Vega", lines));
  }
  // The console up to the detail file of the game in `prefix`.
  std::string loaded(const std::string& prefix) const {
    // The file names are glued straight onto config() and prefix, so both must end in a slash.
    // Four lines come out, which is why the log tests find the next message at index 4.
    return kBanner + "* Running game creation module\n" + "- Config file " + host_.config() +
           "corvanth.data read successfully\n" + "- Game list " + host_.config() +
           "gamelist.data read successfully\n" + "- Detail file " + prefix +
           "detail.data read successfully\n";
  }
  // The console of a complete create of `n` planets.
  std::string created(const std::string& prefix, int n) const {
    std::string out = loaded(prefix);
    // Only the data files are announced, though each index is made along with its data file.
    for (const char* f : {"empire.data", "fleets.data", "planet.data"}) {
      out += "+ File " + prefix + f + " created successfully\n";
    }
    // Progress lines end in a carriage return, so on a terminal each overwrites the one before;
    // for n = 3 they run from 1 of 3 to 3 of 3.
    for (int i = 1; i <= n; ++i) {
      out += ". Creating planet " + std::to_string(i) + " of " + std::to_string(n) + " ...\r";
    }
    return out + summary_line(std::to_string(n) + " planets created") + "- Finished!\n";
  }
  std::vector<LogRun> log() const { return parse_log(read_file(host_.log_file())); }

  HostFixture host_;
};

TEST_F(CreateTest, ThreePlanetsGiveTheExactTranscript) {
  std::string g = add_vega({"planets 3"});
  ProgramRun run = host_.create("Vega");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, created(g, 3));
  EXPECT_EQ(run.err, "");
}

TEST_F(CreateTest, LogHoldsEveryMessageButTheProgressLines) {
  std::string g = add_vega({"planets 3"});
  ASSERT_EQ(host_.create("Vega").status, 0);
  auto runs = log();
  ASSERT_EQ(runs.size(), 1u);
  // The date changes from day to day, so the header is matched by pattern, and as a whole, since
  // regex_match accepts no text around it.
  EXPECT_TRUE(std::regex_match(runs[0].header, std::regex("Tessaline Corvanth/386 1\\.01, "
                                                          "[0-3][0-9]-[A-Z][a-z][a-z]-[0-9][0-9]")))
      << runs[0].header;
  const std::vector<std::pair<char, std::string>> expected = {
      {'*', "Running game creation module"},
      {'-', "Config file " + host_.config() + "corvanth.data read successfully"},
      {'-', "Game list " + host_.config() + "gamelist.data read successfully"},
      {'-', "Detail file " + g + "detail.data read successfully"},
      {'+', "File " + g + "empire.data created successfully"},
      {'+', "File " + g + "fleets.data created successfully"},
      {'+', "File " + g + "planet.data created successfully"},
      {'+', "3 planets created"},
      {'-', "Finished!"},
  };
  // This must stop the test on a difference, or the loop below could index past the shorter list.
  ASSERT_EQ(runs[0].lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[0].lines[i].prefix, expected[i].first);
    EXPECT_EQ(runs[0].lines[i].text, expected[i].second);
  }
}

TEST_F(CreateTest, NewGameHoldsEmptyEmpireAndFleetPairsAndItsPlanets) {
  add_vega({"planets 3"});
  ASSERT_EQ(host_.create("Vega").status, 0);
  EXPECT_EQ(host_.game_files("vega"), kGameFiles);  // no pos.temp
  auto files = host_.game_contents("vega");
  EXPECT_EQ(files["empire.data"], magic("CRV100E"));
  EXPECT_EQ(files["empire.index"], magic("CRV100e"));
  EXPECT_EQ(files["fleets.data"], magic("CRV100F"));
  EXPECT_EQ(files["fleets.index"], magic("CRV100f"));
  // Three planets make 8 + 132 = 140 bytes of data and 8 + 60 = 68 of index. The sizes are
  // asserted first because substr() below throws when its start lies past the end.
  ASSERT_EQ(files["planet.data"].size(), 8u + 44 * 3);
  ASSERT_EQ(files["planet.index"].size(), 8u + 20 * 3);
  EXPECT_EQ(files["planet.data"].substr(0, 8), magic("CRV100P"));
  EXPECT_EQ(files["planet.index"].substr(0, 8), magic("CRV100p"));
  for (int k = 0; k < 3; ++k) {
    std::string record = files["planet.data"].substr(8 + 44 * k, 44);
    EXPECT_EQ(record[0], '\0');            // not deleted
    EXPECT_EQ(record[17], '\0');           // no owner
    EXPECT_EQ(record[43], '\0');           // not claimed
    EXPECT_TRUE(std::isupper(record[1]));  // a generated name
  }
}

TEST_F(CreateTest, SecondCreateStopsAtTheEmpireFileAndChangesNothing) {
  std::string g = add_vega({"planets 3"});
  ASSERT_EQ(host_.create("Vega").status, 0);
  auto before = host_.game_contents("vega");
  // The name differs in case from the one in the detail file and must still find the game. This
  // refusal ends with status 0, unlike the galaxies refused further down, which give 10.
  ProgramRun run = host_.create("vega");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, loaded(g) + "! File " + g + "empire.data already exists\n- Finished!\n");
  EXPECT_EQ(host_.game_contents("vega"), before);
  auto runs = log();
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_EQ(runs[1].lines.size(), 6u);
  EXPECT_EQ(runs[1].lines[4].prefix, '!');
  EXPECT_EQ(runs[1].lines[4].text, "File " + g + "empire.data already exists");
}

TEST_F(CreateTest, SwitchesChooseTheGame) {
  std::string g = add_vega({"planets 2"});
  host_.add_game("long", detail_text("Abcdefghijklmno", {"planets 1"}));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string tail;  // the console after the banner
  };
  const std::string not_found = "* Running game creation module\n- Config file " + host_.config() +
                                "corvanth.data read successfully\n" + "- Game list " +
                                host_.config() + "gamelist.data read successfully\n";
  // Without -game the name looked for is empty, which is a game not found (2) and not a command
  // error (10). Switches are matched by case, though game names are not.
  const Case cases[] = {
      {{"create"}, 2, not_found + "! Game \"\" not found\n"},
      {{"create", "-game", "Nope"}, 2, not_found + "! Game \"Nope\" not found\n"},
      {{"create", "-GAME", "Vega"}, 10, kCommandError},
      {{"create", "-game"}, 10, kCommandError},
      {{"create", "-game", "Vega", "Vega"}, 10, kCommandError},
      {{"create", "-game", "Vega", "-game", "Nope"}, 2, not_found + "! Game \"Nope\" not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    ProgramRun run = host_.run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, kBanner + c.tail);
    // The cases share one host, so each must leave the game uncreated, or the successful create
    // after the loop would meet existing files.
    EXPECT_EQ(host_.game_files("vega"), std::vector<std::string>{"detail.data"});
  }
  // The second -game counts, and a name of 20 characters finds the game
  // named by its first 15.
  ProgramRun run = host_.run({"create", "-game", "Nope", "-game", "VEGA"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, created(g, 2));
  run = host_.create("ABCDEFGHIJKLMNOxyzzy");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, created(host_.game("long"), 1));
}

// A galaxy that cannot be made is refused before any file is made: more
// planets than the map has places (the generator would draw for ever), bounds
// beyond the 16-bit coordinates (xmin -40000 would put planets at x = 25536),
// and more planets than a game may hold (it would run for hours, or until the
// disk is full).
TEST_F(CreateTest, GalaxiesThatCannotBeMadeCreateNothing) {
  struct Case {
    std::vector<std::string> lines;
    std::string text;
  };
  const std::string too_many = "Too many planets: ";
  const std::string bounds = " do not fit coordinates of -32768 to 32767";
  // These bounds give 65536 x 65536 locations, more than any count asked for with them, so there
  // the refusal can come only from the limit of 100000 planets.
  const std::string full_map[] = {"xmin -32768", "xmax 32768", "ymin -32768", "ymax 32768"};
  // The upper bound is not itself a place: the default -20 to 20 gives 40 x 40 = 1600 locations,
  // and 0 to 3 by 7 to 10 gives 9. That is also why a maximum of 32768 is accepted and 32769
  // refused.
  const Case cases[] = {
      {{"planets 1601"}, too_many + "1601 asked for, the map has only 1600 locations"},
      {{"planets 10", "xmin 0", "xmax 3", "ymin 7", "ymax 10"},
       too_many + "10 asked for, the map has only 9 locations"},
      // The widest bounds give every 16-bit value once.
      {{"planets 65537", "xmin -32768", "xmax 32768", "ymin 0", "ymax 1"},
       too_many + "65537 asked for, the map has only 65536 locations"},
      {{"xmin -40000"}, "Map bounds x -40000 to 20, y -20 to 20" + bounds},
      {{"xmax 32769"}, "Map bounds x -20 to 32769, y -20 to 20" + bounds},
      {{"ymin -32769", "planets 3"}, "Map bounds x -20 to 20, y -32769 to 20" + bounds},
      {{"ymax 2147483647", "ymin -2147483648"},
       "Map bounds x -20 to 20, y -2147483648 to 2147483647" + bounds},
      {{"planets 2147483647", full_map[0], full_map[1], full_map[2], full_map[3]},
       too_many + "2147483647 asked for, a game holds at most 100000"},
      {{"planets 100001", full_map[0], full_map[1], full_map[2], full_map[3]},
       too_many + "100001 asked for, a game holds at most 100000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A host for each case keeps its log to a single run. loaded() cannot be used here, because it
    // takes its paths from host_.
    HostFixture host;
    std::string g = host.add_game("vega", detail_text("Vega", c.lines));
    ProgramRun run = host.create("Vega");
    EXPECT_EQ(run.status, 10);
    const std::string& text = c.text;
    std::string expected = kBanner + "* Running game creation module\n- Config file " +
                           host.config() + "corvanth.data read successfully\n- Game list " +
                           host.config() + "gamelist.data read successfully\n- Detail file " + g +
                           "detail.data read successfully\n! " + text + "\n";
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(host.game_files("vega"), std::vector<std::string>{"detail.data"});
    auto runs = parse_log(read_file(host.log_file()));
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].lines.size(), 5u);
    EXPECT_EQ(runs[0].lines[4].prefix, '!');
    EXPECT_EQ(runs[0].lines[4].text, text);
  }
}

// The widest bounds that fit the 16-bit coordinates are a map like any other.
TEST_F(CreateTest, WidestBoundsThatFitMakeAGalaxy) {
  std::string g = add_vega({"planets 3", "xmin -32768", "xmax 32768", "ymin -32768", "ymax 32768"});
  ProgramRun run = host_.create("Vega");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, created(g, 3));
}

// On a disk that fills up the planets may reach the disk only when the pair
// is closed: that failure fails the command, with its message, and the run
// does not claim the planets were created.
TEST_F(CreateTest, FullDiskFailsTheCommand) {
  std::string g = add_vega({"planets 121"});
  // Writing past a file size limit normally kills the process with SIGXFSZ. With the signal
  // ignored, which lasts through exec, the write fails with an error instead, much as on a full
  // disk. The 121 planets need 8 + 44 * 121 = 5332 bytes, well over one block.
  std::string command = "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"";
  ProgramRun run = run_program(
      "/bin/sh", {"-c", command, CORVANTH_BIN, "-path", host_.config(), "create", "-game", "Vega"},
      host_.root());
  EXPECT_EQ(run.status, 3) << run.out;
  EXPECT_NE(run.out.find("! Bad return code 3 from planet_close\n- Finished!\n"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("planets created"), std::string::npos) << run.out;
  EXPECT_FALSE(file_present(g + "pos.temp"));
}

// The map has 3 x 3 = 9 locations, so nine planets are the most it takes; ten on the same bounds
// are refused in GalaxiesThatCannotBeMadeCreateNothing.
TEST_F(CreateTest, PlanetsFillEveryLocationOfASmallMap) {
  std::string g = add_vega({"planets 9", "xmin 0", "xmax 3", "ymin 7", "ymax 10"});
  ProgramRun run = host_.create("Vega");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, created(g, 9));
  EXPECT_EQ(read_file(g + "planet.data").size(), 8u + 44 * 9);
}

// A negative count is not refused: it acts as zero planets, is printed as given, and leaves both
// planet files with just their magic.
TEST_F(CreateTest, NegativePlanetCountMakesAnEmptyPlanetPair) {
  std::string g = add_vega({"planets -4"});
  ProgramRun run = host_.create("Vega");
  EXPECT_EQ(run.status, 0);
  std::string out = loaded(g);
  for (const char* f : {"empire.data", "fleets.data", "planet.data"}) {
    out += "+ File " + g + f + " created successfully\n";
  }
  EXPECT_EQ(run.out, out + summary_line("-4 planets created") + "- Finished!\n");
  EXPECT_EQ(read_file(g + "planet.data"), magic("CRV100P"));
  EXPECT_EQ(read_file(g + "planet.index"), magic("CRV100p"));
}

// A failing planet step still ends with "Finished!" and 0, and leaves no
// position map behind.
TEST_F(CreateTest, FailedPlanetStepsAreReportedAndLeaveNoMap) {
  std::string g = add_vega({"planets 3"});
  const std::string pairs = "+ File " + g + "empire.data created successfully\n+ File " + g +
                            "fleets.data created successfully\n";
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the directory comes in as
    // an argument.
    void (*prepare)(const std::string& prefix);
    std::string tail;
  };
  // A lone planet.index blocks the pair as planet.data does, and the message names the data file
  // in both cases. A directory named pos.temp keeps the map file from being made.
  const Case cases[] = {
      {"planet file exists", [](const std::string& p) { write_file(p + "planet.data", "old"); },
       "! File " + g + "planet.data already exists\n"},
      {"planet index exists", [](const std::string& p) { write_file(p + "planet.index", "old"); },
       "! File " + g + "planet.data already exists\n"},
      {"map cannot be made", [](const std::string& p) { make_dir(p + "pos.temp"); },
       "! Cannot create file " + g + "tmpmap\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before left its empire and fleet pairs, and a new run would stop at them.
    // remove_all() takes directories as well as files.
    for (const auto& f : host_.game_files("vega")) {
      if (f != "detail.data") std::filesystem::remove_all(g + f);
    }
    c.prepare(g);
    auto before = host_.game_contents("vega");
    ProgramRun run = host_.create("Vega");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, loaded(g) + pairs + c.tail + "- Finished!\n");
    auto after = host_.game_contents("vega");
    // The pairs must have been made; once they are taken out, what is left must equal the state
    // before the run.
    for (const auto& f : kEmptyPairs) {
      EXPECT_EQ(after.count(f), 1u) << f;
      after.erase(f);
    }
    EXPECT_EQ(after, before);  // the planet files as they were, no new pos.temp
  }
}

// The shipped demo host works as copied, from the root of the copy.
TEST(CreateDemoTest, ShippedExampleCreatesItsGame) {
  TempDir dir;
  std::filesystem::copy(std::string(CORVANTH_SOURCE_DIR) + "/examples/demo", dir.path(),
                        std::filesystem::copy_options::recursive);
  // The path is relative, so the program must start in the root of the copy.
  ProgramRun run = run_corvanth({"create", "-path", "config/", "-game", "Vega"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find(summary_line("12 planets created")), std::string::npos) << run.out;
  EXPECT_EQ(read_file(dir.file("games/vega/planet.data")).size(), 8u + 44 * 12);
  EXPECT_NE(read_file(dir.file("config/corvanth.log")).find("12 planets created"),
            std::string::npos);
}

}  // namespace
