// Test support for the rules: a game directory with its three tables and a
// report file, built through the data modules, with helpers to lay out
// planets, empires and fleets and to read back what a phase reported.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/report.h"
#include "services/detail.h"
#include "support/game_files.h"
#include "support/testfs.h"

// One report record as a line of its kind's fields, separated by '|':
//   A|empire|fleet            I|empire|fleet|enemy|production|ships
//   B|empire|fleet|enemy|ships|enemy_ships
//   D|empire|planet|enemy|ships|enemy_ships
//   S|empire|fleet|origin|destination|ships
//   s|empire|origin|destination|ships|reason           V|empire|winner
std::string describe(const report& r);

// The `n` draws of the random sequence that follow random_seed(seed).
std::vector<long> draws_after(unsigned seed, std::size_t n);

// A planet, a fleet as a line: name|owner|x|y|production|ships|claimed and
// number|owner|origin|destination|ships|distance|deleted.
std::string describe(const planet& p);
std::string describe(const fleet& f);

class RulesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Inserts a planet, an empire or a fleet.
  void add_planet(const char* name, int16_t x, int16_t y, const char* owner = "", int32_t ships = 0,
                  int32_t production = 0, bool claimed = false);
  void add_empire(const char* name, const char* homeworld);
  void add_fleet(int32_t number, const char* owner, const char* origin, const char* destination,
                 int32_t ships, int32_t distance, bool deleted = false);

  // Changes the owner and the ships of a stored planet.
  void set_planet(const char* name, const char* owner, int32_t ships);
  // Marks a stored empire deleted.
  void delete_empire(const char* name);

  // The stored planet (a zeroed one when it is missing, which fails the test).
  planet get_planet(const char* name);
  std::optional<fleet> get_fleet(int32_t number);

  // Every planet and every fleet, in key order.
  std::vector<std::string> tables();
  // Every record of report.data so far.
  std::vector<std::string> reports();
  // What the phases printed on the console so far.
  std::string console();

  detail game_detail(int32_t maxdist = 40, int32_t speed = 4) const;

  TempDir dir_;
  std::string prefix_ = dir_.prefix();

 private:
  std::unique_ptr<CaughtConsole> console_;
};
