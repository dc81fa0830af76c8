// Test support: a game's tables written and read back through the record
// modules, orders.data written through the orders module, and report.data
// read back as one line of text per record.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "exchange/orders.h"
#include "exchange/report.h"

struct PlanetSpec {
  PlanetSpec() = default;
  PlanetSpec(std::string n, int16_t px, int16_t py, std::string own = "", int32_t prod = 5,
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
  bool operator==(const PlanetSpec&) const = default;
};

struct EmpireSpec {
  EmpireSpec() = default;
  EmpireSpec(std::string n, std::string home, bool d = false)
      : name(std::move(n)), homeworld(std::move(home)), deleted(d) {}

  std::string name;
  std::string homeworld;
  bool deleted = false;
  bool operator==(const EmpireSpec&) const = default;
};

struct FleetSpec {
  FleetSpec() = default;
  FleetSpec(int32_t n, std::string own, std::string from, std::string to, int32_t s = 1,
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
  bool operator==(const FleetSpec&) const = default;
};

std::ostream& operator<<(std::ostream& out, const PlanetSpec& p);
std::ostream& operator<<(std::ostream& out, const EmpireSpec& e);
std::ostream& operator<<(std::ostream& out, const FleetSpec& f);

// Creates the empire, planet and fleet pairs in the directory prefix `dir`,
// holding these records in this order in their data files; every pair is
// left closed.
void make_game_files(const std::string& dir, const std::vector<PlanetSpec>& planets,
                     const std::vector<EmpireSpec>& empires = {},
                     const std::vector<FleetSpec>& fleets = {});

// Every record of a closed pair in `dir`, in data-file order.
std::vector<PlanetSpec> planets_in(const std::string& dir);
std::vector<EmpireSpec> empires_in(const std::string& dir);
std::vector<FleetSpec> fleets_in(const std::string& dir);

// Orders as the front end writes them.
namespace make_order {
order join(int32_t player_id, const std::string& empire);
order resign(const std::string& empire);
order planets(const std::string& empire);
order fleets(const std::string& empire);
order map(const std::string& empire, const std::string& centre);
order send(const std::string& empire, const std::string& origin, const std::string& destination,
           int32_t ships);
order write(const std::string& empire, const std::string& recipient, const std::string& text);
}  // namespace make_order

// Creates orders.data in `dir` (it must not exist) holding these orders.
void write_orders(const std::string& dir, const std::vector<order>& orders);

// One line per record of report.data in `dir`, in file order (the file must
// not be open in this process).  The forms, by kind:
//   J <player> <homeworld>            j <player> <reason>
//   P <empire>: <name>(x,y) <production>/<ships>, ...
//   M <empire> @<centre>: <name>(x,y), ...        m <empire> @<centre> <reason>
//   F <empire>: #<number> <origin>><destination> <ships> d<distance>, ...
//   S <empire> #<number> <origin>><destination> <ships>
//   s <empire> <origin>><destination> <ships> <reason>
//   W <empire> from <sender>: <text>              w <empire> to <recipient> <reason>
//   A <empire> #<number>      B <empire> #<number> vs <enemy> <ships>:<enemy ships>
//   D <empire> <planet> vs <enemy> <ships>:<enemy ships>
//   I <empire> #<number> <enemy> <production>/<ships>       V <empire> winner <winner>
// A read that fails before the end of the file adds "read error <code>".
std::vector<std::string> report_lines(const std::string& dir);
std::string report_line(const report& r);

// The magics of the exchange files.
inline const std::string kOrdersMagic("CRV100O", 8);
inline const std::string kReportMagic("CRV100R", 8);
