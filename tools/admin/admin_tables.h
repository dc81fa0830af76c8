// A game's tables read whole into memory, for the commands that look at a
// game without changing it, and the standings that several of them show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/table_check.h"

struct EmpireRec {
  long offset = 0;  // in empire.data
  bool deleted = false;
  std::string name, homeworld;
};

struct PlanetRec {
  long offset = 0;
  bool deleted = false;
  std::string name, owner;
  int x = 0, y = 0;
  int production = 0;
  int32_t ships = 0;
  bool claimed = false;
};

struct FleetRec {
  long offset = 0;
  bool deleted = false;
  int32_t number = 0;
  std::string owner, origin, destination;
  int32_t ships = 0;
  int distance = 0;
};

// The three data files of a game (or of a record of it): every whole record
// in file order, deleted ones marked.
struct GameTables {
  std::vector<EmpireRec> empires;
  std::vector<PlanetRec> planets;
  std::vector<FleetRec> fleets;
};

// A name field of 16 bytes as text (its first 15 characters if it has no zero).
std::string field_name(const unsigned char* p);

// Reads the three data files in the directory prefix `dir`.  0, or 3 when a
// file cannot be read, 4 when one has a wrong magic; `error` then names the
// file.  A torn last record is left out.
[[nodiscard]] int tables_read(const std::string& dir, GameTables& out, std::string& error);
// The same for one table: 0 empires, 1 planets, 2 fleets, added to `out`.
[[nodiscard]] int table_read(const std::string& dir, int t, GameTables& out, std::string& error);

// One empire at a glance.
struct Standing {
  std::string name;
  std::string home;  // its home planet's name
  bool home_exists = false;
  std::string home_owner;  // who holds it ("" nobody)
  long planets = 0;
  long long ships = 0;       // on its planets
  long long production = 0;  // of its planets
  long fleets = 0;
  long long ships_in_flight = 0;
};

struct Standings {
  std::vector<Standing> empires;  // in key order of their names
  std::string victor;             // who holds every home planet, if anyone
  long unowned = 0;               // planets nobody owns
  long long unowned_ships = 0;
  long planets = 0;
  long fleets = 0;
};

// Ownership compares names byte for byte, as the rules do; home planets are
// found ignoring letter case.  Deleted records are left out.
Standings standings_of(const GameTables& t);

// Finds planets by name the way the tables do (letter case of A-Z ignored),
// deleted ones left out: find gives the planet's index, or -1.
struct PlanetLookup {
  explicit PlanetLookup(const std::vector<PlanetRec>& planets);
  long find(const std::string& name) const;

 private:
  const std::vector<PlanetRec>& planets_;
  std::vector<long> order_;  // planet indexes in key order
};
