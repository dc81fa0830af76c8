// Test support for the rules: the game directory fixture and its helpers.
#include "support/rules_game.h"

#include <cstdlib>

#include "data/order.h"
#include "support/game_files.h"
#include "util/name.h"
#include "util/random.h"

namespace {

// Gives rule tests a game directory with open tables and a report file, and turns records into
// lines of text so that expectations compare as strings. SetUp() catches the console, creates the
// tables and opens the turn files under prefix_; the other helpers work on those open files until
// TearDown() closes them. Records are laid out through the add and set helpers, and tables() and
// reports() walk what is stored and pass each record to describe().
std::string name_of(const char* field) {
  char buf[NAME_SIZE];
  name_get(buf, field);
  return buf;
}

// The fold runs from left to right and puts a '|' before each field: join('A', "Vega", "3") gives
// "A|Vega|3".
template <class... T>
std::string join(char kind, const T&... fields) {
  std::string out(1, kind);
  ((out += "|", out += fields), ...);
  return out;
}

std::string num(long v) {
  return std::to_string(v);
}

}  // namespace

std::string describe(const report& r) {
  // Case matters: 'S' and 's' are different kinds, and the second has no fleet number but ends in
  // its reason letter. A kind without a case here yields its bare letter.
  switch (r.kind) {
    case 'A':
      return join('A', name_of(r.empire_name), num(r.fleet_number));
    case 'I':
      return join('I', name_of(r.empire_name), num(r.fleet_number), name_of(r.enemy_name),
                  num(r.production), num(r.ships));
    case 'B':
      return join('B', name_of(r.empire_name), num(r.fleet_number), name_of(r.enemy_name),
                  num(r.ships), num(r.enemy_ships));
    case 'D':
      return join('D', name_of(r.empire_name), name_of(r.planet_name), name_of(r.enemy_name),
                  num(r.ships), num(r.enemy_ships));
    case 'S':
      return join('S', name_of(r.empire_name), num(r.fleet_number), name_of(r.origin),
                  name_of(r.destination), num(r.ships));
    case 's':
      return join('s', name_of(r.empire_name), name_of(r.origin), name_of(r.destination),
                  num(r.ships), std::string(1, r.reason));
    case 'V':
      return join('V', name_of(r.empire_name), name_of(r.winner));
    default:
      return std::string(1, r.kind);
  }
}

std::string describe(const planet& p) {
  // The owner moves up behind the name, and claimed becomes 1 or 0: a claimed planet of Vega at
  // (10,20) with production 5 and 30 ships reads "Aeli|Vega|10|20|5|30|1".
  const PlanetRow s = fields_of(p);
  std::string out = s.name;
  for (const std::string& f :
       {s.owner, num(s.x), num(s.y), num(s.production), num(s.ships), num(s.claimed ? 1 : 0)}) {
    out += "|" + f;
  }
  return out;
}

std::string describe(const fleet& f) {
  const FleetRow s = fields_of(f);
  std::string out = num(s.number);
  for (const std::string& t :
       {s.owner, s.origin, s.destination, num(s.ships), num(s.distance), num(s.deleted ? 1 : 0)}) {
    out += "|" + t;
  }
  return out;
}

// Seeds the generator itself and leaves it n draws further on, so a test must seed again before it
// runs code that should see the same sequence.
std::vector<long> draws_after(unsigned seed, std::size_t n) {
  random_seed(seed);
  std::vector<long> draws(n);
  for (long& d : draws) d = random_next();
  return draws;
}

void RulesTest::SetUp() {
  console_ = std::make_unique<CaughtConsole>();
  ASSERT_TRUE(console_->ok());
  // A fatal assertion inside a helper returns from that helper only; the wrapper makes SetUp()
  // stop as well.
  ASSERT_NO_FATAL_FAILURE(create_tables(prefix_));
  ASSERT_NO_FATAL_FAILURE(open_turn_files(prefix_));
}

void RulesTest::TearDown() {
  // The files are closed while the console is still caught, so output from closing them is caught
  // too.
  close_turn_files();
  console_.reset();
}

void RulesTest::add_planet(const char* name, int16_t x, int16_t y, const char* owner, int32_t ships,
                           int32_t production, bool claimed) {
  // The row takes production before ships, the reverse of this function's parameters. Both are
  // int32_t, so the compiler would not notice a swap.
  put_planet({name, x, y, owner, production, ships, claimed});
}

void RulesTest::add_empire(const char* name, const char* homeworld) {
  put_empire({name, homeworld});
}

void RulesTest::add_fleet(int32_t number, const char* owner, const char* origin,
                          const char* destination, int32_t ships, int32_t distance, bool deleted) {
  put_fleet({number, owner, origin, destination, ships, distance, deleted});
}

void RulesTest::set_planet(const char* name, const char* owner, int32_t ships) {
  planet p{};
  // The record is read first so that the write keeps its other fields. If the name is not found,
  // the assertion returns before anything is written.
  ASSERT_EQ(planet_find(&p, name), 0) << name;
  planet_set_owner(&p, owner);
  planet_set_ships(&p, ships);
  ASSERT_EQ(planet_write(&p), 0);
}

void RulesTest::delete_empire(const char* name) {
  empire e{};
  ASSERT_EQ(empire_find(&e, name), 0) << name;
  ASSERT_EQ(empire_delete(&e), 0);
}

planet RulesTest::get_planet(const char* name) {
  planet p{};
  // A fatal ASSERT needs a function returning void, so this one uses EXPECT and still returns p.
  EXPECT_EQ(planet_find(&p, name), 0) << name;
  return p;
}

std::optional<fleet> RulesTest::get_fleet(int32_t number) {
  fleet f{};
  // A missing fleet is an ordinary answer here, not a test failure, so tests can check that a
  // fleet is gone.
  if (fleets_find(&f, number) != 0) return std::nullopt;
  return f;
}

std::vector<std::string> RulesTest::tables() {
  std::vector<std::string> out;
  planet p{};
  // Any result other than 0 ends the walk. Planets come before fleets in the output.
  for (int rc = planet_first(&p, KEY_ORDER); rc == 0; rc = planet_next(&p, KEY_ORDER)) {
    out.push_back(describe(p));
  }
  fleet f{};
  for (int rc = fleets_first(&f, KEY_ORDER); rc == 0; rc = fleets_next(&f, KEY_ORDER)) {
    out.push_back(describe(f));
  }
  return out;
}

std::vector<std::string> RulesTest::reports() {
  std::vector<std::string> out;
  report r{};
  int rc = report_first(&r);
  for (; rc == 0; rc = report_next(&r)) out.push_back(describe(r));
  // The walk must stop with 2. Any other code fails the test, even from report_first(), but the
  // lines read until then are still returned.
  EXPECT_EQ(rc, 2) << "report.data ends cleanly";
  return out;
}

std::string RulesTest::console() {
  return console_->text();
}

detail RulesTest::game_detail(int32_t maxdist, int32_t speed) const {
  detail d = test_detail(maxdist, speed);
  name_set(d.name, "Test");
  return d;
}
