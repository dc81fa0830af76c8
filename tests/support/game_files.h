// Test support: a game's tables written and read back through the record
// modules, and orders.data written through the orders module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/orders.h"
#include "services/detail.h"
#include "support/exchange_text.h"

struct PlanetRow {
  PlanetRow() = default;
  PlanetRow(std::string n, int16_t px, int16_t py, std::string own = "", int32_t prod = 5,
             int32_t s = 10, bool c = false)
      : name(std::move(n)),
        x(px),
        y(py),
        owner(std::move(own)),
        production(prod),
        ships(s),
        claimed(c) {}

  std::string name;
  int16_t x = 0;
  int16_t y = 0;
  std::string owner;
  int32_t production = 5;
  int32_t ships = 10;
  bool claimed = false;
  bool operator==(const PlanetRow&) const = default;
};

struct EmpireRow {
  EmpireRow() = default;
  EmpireRow(std::string n, std::string home, bool d = false)
      : name(std::move(n)), homeworld(std::move(home)), deleted(d) {}

  std::string name;
  std::string homeworld;
  bool deleted = false;
  bool operator==(const EmpireRow&) const = default;
};

struct FleetRow {
  FleetRow() = default;
  FleetRow(int32_t n, std::string own, std::string from, std::string to, int32_t s = 1,
            int32_t d = 1, bool del = false)
      : number(n),
        owner(std::move(own)),
        origin(std::move(from)),
        destination(std::move(to)),
        ships(s),
        distance(d),
        deleted(del) {}

  int32_t number = 0;
  std::string owner;
  std::string origin;
  std::string destination;
  int32_t ships = 1;
  int32_t distance = 1;
  bool deleted = false;
  bool operator==(const FleetRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PlanetRow& p);
std::ostream& operator<<(std::ostream& out, const EmpireRow& e);
std::ostream& operator<<(std::ostream& out, const FleetRow& f);

// Creates the empire, planet and fleet pairs in `dir`, left closed.
void create_tables(const std::string& dir);

// Opens the three tables in `dir` and creates and opens report.data there,
// the way the turn command has them open for its phases; close_turn_files
// closes all four again.
void open_turn_files(const std::string& dir);
void close_turn_files();

// Writes one record into its open table (an empire or a fleet marked deleted
// is written and then deleted).
void put_planet(const PlanetRow& s);
void put_empire(const EmpireRow& s);
void put_fleet(const FleetRow& s);

// Catches what the program prints on the console from its making until its
// end, when the console is standard output again.
class CaughtConsole {
 public:
  CaughtConsole();
  ~CaughtConsole();
  CaughtConsole(const CaughtConsole&) = delete;
  CaughtConsole& operator=(const CaughtConsole&) = delete;

  // False when no console could be made (nothing is caught then).
  bool ok() const { return file_ != nullptr; }
  // Everything printed so far.
  std::string text();

 private:
  std::FILE* file_ = nullptr;
  char* buf_ = nullptr;
  std::size_t len_ = 0;
};

// A game's detail with every phase on.
detail test_detail(int32_t maxdist = 40, int32_t speed = 4);

// Creates the empire, planet and fleet pairs in the directory prefix `dir`,
// holding these records in this order in their data files; every pair is
// left closed.
void make_game_files(const std::string& dir, const std::vector<PlanetRow>& planets,
                     const std::vector<EmpireRow>& empires = {},
                     const std::vector<FleetRow>& fleets = {});

// The fields of a planet and of a fleet record.
PlanetRow fields_of(const planet& p);
FleetRow fields_of(const fleet& f);

// Every record of a closed pair in `dir`, in data-file order.
std::vector<PlanetRow> planets_in(const std::string& dir);
std::vector<EmpireRow> empires_in(const std::string& dir);
std::vector<FleetRow> fleets_in(const std::string& dir);

// Creates orders.data in `dir` (it must not exist) holding these orders.
void write_orders(const std::string& dir, const std::vector<order>& orders);

// Writes the manifest of a record made by hand in `dir` (ending in '/'),
// listing every file in it but the marker `finished`.
void list_in_manifest(const std::string& dir);
