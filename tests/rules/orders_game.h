// Test support for the orders phase: a game in a scratch directory, built
// through the record modules, whose orders phase runs in this process with
// the tables and report.data open the way the turn command opens them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/report.h"
#include "rules/rules.h"
#include "services/detail.h"
#include "services/log.h"
#include "support/console_text.h"
#include "support/game_files.h"
#include "support/game_fixture.h"
#include "support/testfs.h"
#include "util/result.h"

class OrdersGame : public ::testing::Test {
 protected:
  std::string dir() const { return dir_->prefix(); }
  std::string orders_path() const { return dir_->file("orders.data"); }
  // Starts again in an empty directory (for tables of cases).
  void fresh_dir() { dir_ = std::make_unique<TempDir>(); }

  // Builds the game, writes `orders` and runs the orders phase over them.
  void play(const std::vector<PlanetRow>& planets, const std::vector<EmpireRow>& empires,
            const std::vector<FleetRow>& fleets, const std::vector<order>& orders) {
    make_game_files(dir(), planets, empires, fleets);
    write_orders(dir(), orders);
    run_phase();
  }

  // Runs the orders phase over whatever orders.data holds, with the console
  // caught in console_, the lines it logged in log_ ("prefix text") and the
  // phase's result checked against `expected`; every file is closed again
  // afterwards.
  void run_phase(int expected = RC_OK) {
    const std::string prefix = dir();
    const char* d = prefix.c_str();
    ASSERT_NO_FATAL_FAILURE(open_turn_files(prefix));
    TempDir logs;
    const std::string log_file = logs.file("corvanth.log");
    ASSERT_EQ(log_start(log_file.c_str(), 0xFFFF), 0);
    {
      CaughtConsole caught;
      ASSERT_TRUE(caught.ok());
      int rc = phase_orders(&detail_, d);
      console_ = caught.text();
      EXPECT_EQ(rc, expected);
    }
    log_stop();
    close_turn_files();
    log_.clear();
    for (const LogRun& run : parse_log(read_file(log_file))) {
      for (const LogLine& line : run.lines)
        log_.push_back(std::string(1, line.prefix) + " " + line.text);
    }
  }

  // The log lines of the last phase that are not its progress and summaries.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const std::string& line : log_) {
      if (line[0] != '-' && line[0] != '+') out.push_back(line);
    }
    return out;
  }

  std::vector<std::string> reports() const { return report_lines(dir()); }

  std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
  detail detail_ = test_detail();
  std::string console_;
  std::vector<std::string> log_;
};
