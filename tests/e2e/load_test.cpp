// End-to-end tests of the loading that both commands begin with: the
// configuration file, the log, the game list and the game lookup.  Each
// failure is checked by its exact console bytes, its exit status and what it
// leaves in the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/console_text.h"
#include "support/game_fixture.h"

namespace {

struct Command {
  const char* word;
  const char* heading;
};

const Command kCommands[] = {
    {"create", "Running game creation module"},
    {"turn", "Running turn processing module"},
};

struct Case {
  const char* what;
  // Spoils the host's setup; returns the game name to ask for.
  std::function<std::string(HostFixture&, const std::string& game)> prepare;
  int status;
  // The console lines after the banner: "" stands for the command's heading,
  // "@" for the configuration path and "#" for the fixture's root.
  std::vector<std::string> console;
  bool logged;  // false: the run ends before the log is opened
};

// A console line of a case with its "@" and "#" filled in.
std::string fill(std::string text, const HostFixture& host) {
  for (auto [mark, value] : {std::pair<char, std::string>{'@', host.config()},
                             std::pair<char, std::string>{'#', host.root()}}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, 1, value);
      at += value.size();
    }
  }
  return text;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = {
      {"configuration file missing",
       [](HostFixture& h, const std::string&) {
         std::remove((h.config() + "corvanth.data").c_str());
         return std::string("Orion");
       },
       3,
       {"! Cannot read config file @corvanth.data"},
       false},
      {"bad command in the configuration file, counted with its comment and empty line",
       [](HostFixture& h, const std::string&) {
         write_file(h.config() + "corvanth.data", "; the log\r\n\n  ; indented\nlogfile x\n");
         return std::string("Orion");
       },
       10,
       {"! Bad command in line 3 of @corvanth.data"},
       false},
      {"log file that cannot be opened",
       [](HostFixture& h, const std::string&) {
         write_file(h.config() + "corvanth.data", "logfile " + h.root() + "/none/x.log\n");
         return std::string("Orion");
       },
       3,
       {"! Cannot open log file #/none/x.log"},
       false},
      {"game list missing",
       [](HostFixture& h, const std::string&) {
         std::remove((h.config() + "gamelist.data").c_str());
         return std::string("Orion");
       },
       3,
       {"", "- Config file @corvanth.data read successfully",
        "! Cannot open game list @gamelist.data"},
       true},
      {"game list line of 72 characters",
       [](HostFixture& h, const std::string& game) {
         write_file(h.config() + "gamelist.data",
                    "; games\n" + game + "\n" + std::string(71, 'd') + "/\n");
         return std::string("Orion");
       },
       10,
       {"", "- Config file @corvanth.data read successfully",
        "! Bad line 3 in game list @gamelist.data"},
       true},
      {"listed directory without a detail file, whichever game is asked for",
       [](HostFixture& h, const std::string& game) {
         write_file(h.config() + "gamelist.data",
                    "; games\n\n" + game + "\n" + h.root() + "/games/none/\n");
         return std::string("Orion");
       },
       2,
       {"", "- Config file @corvanth.data read successfully",
        "! Bad detail file (line 4 in @gamelist.data)"},
       true},
      {"game not in the list",
       [](HostFixture&, const std::string&) { return std::string("Vega"); },
       2,
       {"", "- Config file @corvanth.data read successfully",
        "- Game list @gamelist.data read successfully", "! Game \"Vega\" not found"},
       true},
  };
  return kCases;
}

TEST(LoadTest, FailuresShowTheirMessageAndEndWithTheirCode) {
  for (const Command& command : kCommands) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(command.word) + ": " + c.what);
      HostFixture host;
      std::string game = host.add_game("orion", detail_text("Orion"));
      std::string name = c.prepare(host, game);

      ProgramRun run = host.run({command.word, "-game", name});
      EXPECT_EQ(run.status, c.status);
      std::string expected = kBanner;
      for (const std::string& line : c.console) {
        expected +=
            line.empty() ? std::string("* ") + command.heading + "\n" : fill(line, host) + "\n";
      }
      EXPECT_EQ(run.out, expected);
      EXPECT_EQ(run.err, "");
      EXPECT_FALSE(file_present(host.config() + "corvanth.sem"));
      // Nothing of the game is made or touched.
      EXPECT_EQ(host.game_files("orion"), std::vector<std::string>{"detail.data"});

      if (!c.logged) {
        EXPECT_FALSE(file_present(host.log_file()));
        continue;
      }
      // The log gets the same lines, without their console prefix and blank.
      std::vector<LogRun> runs = parse_log(read_file(host.log_file()));
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].header.rfind("Tessaline Corvanth/386 1.01, ", 0), 0u) << runs[0].header;
      std::vector<std::string> logged;
      for (const LogLine& l : runs[0].lines)
        logged.push_back(std::string(1, l.prefix) + " " + l.text);
      std::vector<std::string> shown;
      for (const std::string& line : c.console) {
        shown.push_back(line.empty() ? std::string("* ") + command.heading : fill(line, host));
      }
      EXPECT_EQ(logged, shown);
    }
  }
}

}  // namespace
