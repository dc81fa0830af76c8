// End-to-end test of a whole game: several empires play many turns through
// the built program.  The test keeps its own account of the game, checks
// every report of a turn against it, and after each turn compares the tables
// with that account and checks each table's index against its data file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/orders.h"
#include "exchange/report.h"
#include "support/game_files.h"
#include "support/game_fixture.h"
#include "util/coding.h"
#include "util/file.h"
#include "util/name.h"

namespace {

// Plays a 24-turn game through the built program while a separate account of the rules runs beside
// it. For each turn play() loads the tables into g_, writes random orders, runs the program, and
// then replays the turn on g_: fleets move, orders are carried out in file order, planets produce,
// victory is checked. Each step takes the reports it expects from one shared cursor through
// next(), so the steps must keep the program's order and no report may be left over. At the end g_
// must equal the tables read back.
constexpr int32_t kSpeed = 4;
constexpr int32_t kMaxdist = 12;
// Counted like distance(), so on the grid 5 apart a map shows the centre and its direct
// neighbours, diagonals included, but nothing 10 away.
constexpr int32_t kMapRadius = 7;
constexpr int kTurns = 24;

// Makes lookups blind to case while the stored key keeps its spelling. Its order is also the one
// in which the program must list planets and address empires, so the report checks depend on it.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return name_compare(a.c_str(), b.c_str()) < 0;
  }
};

struct PlanetState {
  std::string owner;
  location loc;
  int32_t production = 0;
  int32_t ships = 0;
  bool claimed = false;
  bool operator==(const PlanetState&) const = default;
};

struct FleetState {
  std::string owner, origin, destination;
  int32_t ships = 0;
  int32_t distance = 0;
  bool operator==(const FleetState&) const = default;
};

// load_game() leaves resigned false, so resigned empires must be erased from the account before
// the two are compared.
struct EmpireState {
  std::string homeworld;
  bool resigned = false;  // this turn; gone after the pack
  bool operator==(const EmpireState&) const = default;
};

// What the game holds, as the tables hold it between turns.
struct Game {
  std::map<std::string, PlanetState, NoCaseLess> planets;
  std::vector<std::string> generation;  // planet names in data-file order
  std::map<int32_t, FleetState> fleets;
  std::map<std::string, EmpireState, NoCaseLess> empires;

  int64_t total_ships() const {
    int64_t total = 0;
    for (const auto& [name, p] : planets) total += p.ships;
    for (const auto& [number, f] : fleets) total += f.ships;
    return total;
  }
  // The larger of the two coordinate differences: (-10,-10) to (0,-5) is 10. Both names must
  // exist, since at() throws otherwise; send() and map() look them up first.
  int32_t distance(const std::string& a, const std::string& b) const {
    location la = planets.at(a).loc;
    location lb = planets.at(b).loc;
    return std::max(std::abs(la.x - lb.x), std::abs(la.y - lb.y));
  }
  std::string owner_of(const std::string& planet) const {
    auto it = planets.find(planet);
    return it == planets.end() ? "" : it->second.owner;
  }
};

std::string text(const char* field) {
  char buf[NAME_SIZE];
  name_get(buf, field);
  return buf;
}

// Reads the three tables through the data modules.
Game load_game(const std::string& dir) {
  // The checks here are EXPECT_, because ASSERT_ cannot leave a function that returns a value. The
  // planets are read in file order to fill generation; the map sorts them by name anyway.
  Game g;
  const char* p = dir.c_str();
  EXPECT_EQ(planet_open(p), 0);
  planet pl{};
  for (int rc = planet_first(&pl, FILE_ORDER); rc == 0; rc = planet_next(&pl, FILE_ORDER)) {
    g.generation.push_back(text(pl.name));
    g.planets[text(pl.name)] =
        PlanetState{text(pl.owner), pl.loc, pl.production, pl.ships, (pl.claimed & 1) != 0};
  }
  planet_close();
  EXPECT_EQ(fleets_open(p), 0);
  fleet f{};
  for (int rc = fleets_first(&f, KEY_ORDER); rc == 0; rc = fleets_next(&f, KEY_ORDER)) {
    EXPECT_EQ(fleets_deleted(&f), 0) << "packed away";
    g.fleets[f.number] =
        FleetState{text(f.owner), text(f.origin), text(f.destination), f.ships, f.distance};
  }
  fleets_close();
  EXPECT_EQ(empire_open(p), 0);
  empire e{};
  for (int rc = empire_first(&e, KEY_ORDER); rc == 0; rc = empire_next(&e, KEY_ORDER)) {
    EXPECT_EQ(empire_deleted(&e), 0) << "packed away";
    g.empires[text(e.name)] = EmpireState{text(e.homeworld), false};
  }
  empire_close();
  return g;
}

// Checks one table's files byte by byte: both magics, whole records and
// entries, one entry per record at a valid offset carrying that record's key,
// keys strictly ascending, and no deleted record left after the pack.
void check_pair(const std::string& dir, const std::string& table, char letter, size_t record,
                size_t entry, bool numeric) {
  SCOPED_TRACE(table);
  std::string data = read_file(dir + table + ".data");
  std::string index = read_file(dir + table + ".index");
  ASSERT_GE(data.size(), 8u);
  ASSERT_GE(index.size(), 8u);
  EXPECT_EQ(data.substr(0, 8), std::string("CRV100") + letter + '\0');
  EXPECT_EQ(index.substr(0, 8), std::string("CRV100") + char(letter + 32) + '\0');
  ASSERT_EQ((data.size() - 8) % record, 0u);
  ASSERT_EQ((index.size() - 8) % entry, 0u);
  size_t n = (data.size() - 8) / record;
  ASSERT_EQ((index.size() - 8) / entry, n) << "one entry per record";

  auto bytes = [](const std::string& s, size_t at) {
    return reinterpret_cast<const uint8_t*>(s.data() + at);
  };
  // With n records, n entries and n different valid offsets, no record can be without an entry;
  // one listed twice would leave this set smaller than n.
  std::set<int32_t> offsets;
  for (size_t i = 0; i < n; ++i) {
    size_t at = 8 + i * entry;
    int32_t offset = decode_i32(bytes(index, at));
    // Tested before the casts below, which would turn a negative offset into a huge one.
    ASSERT_GE(offset, 8);
    ASSERT_EQ((static_cast<size_t>(offset) - 8) % record, 0u);
    ASSERT_LT(static_cast<size_t>(offset), data.size());
    offsets.insert(offset);
    // A record starts with its flag byte, so the key begins at byte 1; in an index entry it
    // follows the 4-byte offset.
    EXPECT_EQ(data[offset] & 1, 0) << "deleted record after the pack";
    if (numeric) {
      int32_t key = decode_i32(bytes(index, at + 4));
      EXPECT_EQ(key, decode_i32(bytes(data, offset + 1)));
      if (i > 0) {
        EXPECT_LT(decode_i32(bytes(index, at - entry + 4)), key);
      }
    } else {
      char key[NAME_SIZE], name[NAME_SIZE], before[NAME_SIZE];
      name_get(key, index.data() + at + 4);
      name_get(name, data.data() + offset + 1);
      EXPECT_STREQ(key, name);
      if (i > 0) {
        name_get(before, index.data() + at - entry + 4);
        EXPECT_LT(name_compare(before, key), 0) << before << " / " << key;
      }
    }
  }
  EXPECT_EQ(offsets.size(), n) << "every record has its own entry";
}

// The ships gained and lost in one turn, for the balance at the end of play(), which starts each
// turn with a new one.
struct Ledger {
  int64_t production = 0;
  int64_t battle_losses = 0;
  int64_t joined = 0;         // home planets set to 30 ships
  int64_t resigned_away = 0;  // ships of fleets deleted by resignations
};

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// Plays the game's turns: writes the orders, runs the program, reads the
// report, and checks everything against its own account.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The speed and maxdist given here must agree with kSpeed and kMaxdist, or the account and the
    // program play by different rules.
    dir_ = fx_.add_game("epic", detail_text("Epic", {"speed 4", "maxdist 12", "planets 25"}));
    make_galaxy();
  }

  // 25 planets on a grid 5 apart; corners and centre come first in the file,
  // so the first joins spread out.
  void make_galaxy() {
    ASSERT_NO_FATAL_FAILURE(create_tables(dir_));
    ASSERT_EQ(planet_open(dir_.c_str()), 0);
    std::vector<int> spots{0, 24, 4, 20, 12};
    for (int i = 0; i < 25; ++i) {
      if (std::find(spots.begin(), spots.end(), i) == spots.end()) spots.push_back(i);
    }
    for (int i : spots) {
      // Odd spots get a small first letter and even ones a capital: StarA, novaB and so on. Sorted
      // by bytes every Star would come before every nova; blind to case it is the reverse, so a
      // wrong sort order shows.
      std::string name = std::string(i % 2 ? "nova" : "Star") + char('A' + i);
      ASSERT_NO_FATAL_FAILURE(
          put_planet(PlanetRow(name, static_cast<int16_t>((i % 5) * 5 - 10),
                                static_cast<int16_t>((i / 5) * 5 - 10), "", i % 16, (i * 7) % 20)));
    }
    planet_close();
  }

  // The orders of one turn, chosen from the game as it stands before it.
  std::vector<order> make_orders(int turn, const Game& g) {
    std::vector<order> out;
    // The reference is into the vector and holds only until the next add(), which may move the
    // orders; finish one order before adding another.
    auto add = [&](char kind, const std::string& empire_name) -> order& {
      out.emplace_back();
      orders_set_kind(&out.back(), kind);
      orders_set_empire_name(&out.back(), empire_name.c_str());
      return out.back();
    };
    auto join = [&](const std::string& name) {
      orders_set_player_id(&add('J', name), static_cast<int32_t>(100 + out.size()));
    };
    if (turn == 1) {
      for (const char* name : {"Ares", "boreas", "Cetus", "Draco"}) join(name);
      return out;
    }
    if (turn == 2) join("ares");  // taken in another case
    if (turn == 6) join("Eos");
    if (turn == 14) join("Cetus");  // after the resignation below was packed away

    std::vector<std::string> names;
    for (const auto& [name, e] : g.empires) names.push_back(name);
    std::vector<std::string> all;
    for (const auto& [name, p] : g.planets) all.push_back(name);
    // The list must not be empty. near holds at least the planet itself, at distance 0, and names
    // is used only inside a loop over it.
    auto pick = [&](const std::vector<std::string>& from) { return from[rng_() % from.size()]; };

    for (const std::string& e : names) {
      for (const auto& [name, p] : g.planets) {
        // The draw comes last, so it is made only for planets that could send; about six in ten of
        // them do. Adding or moving a draw changes the orders of the whole game after it.
        if (p.owner != e || p.ships < 2 || rng_() % 10 >= 6) continue;
        std::vector<std::string> near;
        for (const std::string& other : all) {
          if (g.distance(name, other) <= kMaxdist) near.push_back(other);
        }
        order& s = add('S', e);
        std::string origin = rng_() % 4 ? name : lowered(name);
        orders_set_origin(&s, origin.c_str());
        orders_set_destination(&s, pick(near).c_str());
        int32_t ships = rng_() % 5 ? 1 + static_cast<int32_t>(rng_() % p.ships) : 1;
        // These orders are merely likely to be refused. The planet holds p.ships now, but fleets
        // arrive and other orders may run before this one, so send() decides from the account at
        // that moment.
        switch (rng_() % 12) {  // now and then an order the host refuses
          case 0:
            ships = p.ships + 1;
            break;
          case 1:
            ships = -static_cast<int32_t>(rng_() % 2);
            break;
          case 2:
            orders_set_destination(&s, pick(all).c_str());
            break;  // maybe too far
          case 3:
            orders_set_destination(&s, "Nowhere");
            break;
          case 4:
            orders_set_origin(&s, pick(all).c_str());
            break;  // maybe not its own
          default:
            break;
        }
        orders_set_ships(&s, ships);
      }
      if (rng_() % 3 == 0) add('P', e);
      if (rng_() % 3 == 0) add('F', e);
      if (rng_() % 4 == 0) orders_set_centre(&add('M', e), pick(all).c_str());
      if (rng_() % 4 == 0) {
        order& w = add('W', e);
        const std::string to[] = {"*", lowered(pick(names)), "Nobody", ""};
        orders_set_recipient(&w, to[rng_() % 4].c_str());
        orders_set_text(&w, ("turn " + std::to_string(turn) + " from " + e).c_str());
      }
    }
    add('S', "Ghost");  // no such empire: its origin is never its own
    orders_set_origin(&out.back(), pick(all).c_str());
    orders_set_destination(&out.back(), pick(all).c_str());
    orders_set_ships(&out.back(), 1);
    // Mixing lets orders of different empires meet on the same planets. The resignation is added
    // after it, so that the other Cetus orders of that turn come first.
    std::shuffle(out.begin(), out.end(), rng_);
    if (turn == 12) add('R', "CETUS");
    if (turn == 12) orders_set_centre(&add('M', "Draco"), "nowhere");
    return out;
  }

  // An orders file still lying there is removed first. The helper has the same name as this
  // method, hence the :: in the call.
  void write_orders(const std::vector<order>& orders) {
    std::string file = dir_ + "orders.data";
    if (file_exists(file.c_str())) {
      ASSERT_TRUE(file_remove(file.c_str()));
    }
    ASSERT_NO_FATAL_FAILURE(::write_orders(dir_, orders));
  }

  // Reading must end with code 2, so that a list cut short by another code is not taken for a
  // complete one. The file is removed afterwards, so the next turn starts without it.
  std::vector<report> read_reports() {
    std::vector<report> out;
    EXPECT_EQ(report_open(dir_.c_str()), 0);
    report r{};
    int rc = report_first(&r);
    for (; rc == 0; rc = report_next(&r)) out.push_back(r);
    EXPECT_EQ(rc, 2);
    report_close();
    std::string file = dir_ + "report.data";
    EXPECT_TRUE(file_remove(file.c_str()));
    return out;
  }

  // The next report, which must be of `kind`.
  const report& next(char kind) {
    // A missing report is a failure but not the end: callers get this empty one and can read its
    // fields without going past the list.
    static const report none{};
    if (at_ >= reports_.size()) {
      ADD_FAILURE() << "missing report '" << kind << "'";
      return none;
    }
    const report& r = reports_[at_++];
    EXPECT_EQ(r.kind, kind) << "report " << at_;
    return r;
  }

  void expect_fields(const report& r, const std::string& empire_name, int32_t fleet_number) {
    EXPECT_EQ(text(r.empire_name), empire_name);
    EXPECT_EQ(r.fleet_number, fleet_number);
  }

  // Fleets move by number, and each arrival changes its planet before the next is looked at, so
  // the order decides who meets whom.
  void move_fleets() {
    for (auto it = g_.fleets.begin(); it != g_.fleets.end();) {
      const int32_t number = it->first;
      FleetState& f = it->second;
      SCOPED_TRACE("fleet " + std::to_string(number));
      // Fleets that vanish this turn count too: a new fleet gets one more than the highest number
      // seen here.
      max_number_ = std::max(max_number_, number);
      // A fleet at distance 10 goes to 6, then 2, and arrives on its third move; one at exactly 4
      // arrives at once.
      if (f.distance - kSpeed > 0) {
        f.distance -= kSpeed;
        ++it;
        continue;
      }
      PlanetState& dest = g_.planets.at(f.destination);
      std::string defender = dest.owner;
      // A lone ship scouts a planet not its own and turns back if its owner still holds the
      // origin; if not, it fights like any other. It starts back at the full distance, since it
      // does not move again this turn.
      if (f.ships == 1 && f.owner != defender && f.owner == g_.owner_of(f.origin)) {
        const report& r = next('I');
        expect_fields(r, f.owner, number);
        EXPECT_EQ(text(r.enemy_name), defender);
        EXPECT_EQ(r.production, dest.production);
        EXPECT_EQ(r.ships, dest.ships);
        std::swap(f.origin, f.destination);
        f.distance = g_.distance(f.origin, f.destination);
        ++it;
        continue;
      }
      if (f.owner == defender) {
        expect_fields(next('A'), f.owner, number);
        dest.ships += f.ships;
      } else {
        // The outcome of a battle is not computed here but taken from the report and only bounded:
        // exactly one side survives, and neither grows.
        const report& b = next('B');
        expect_fields(b, f.owner, number);
        EXPECT_EQ(text(b.enemy_name), defender);
        int32_t a = b.ships;
        int32_t d = b.enemy_ships;
        EXPECT_TRUE((a == 0) != (d == 0)) << a << " against " << d;
        EXPECT_LE(a, f.ships);
        EXPECT_LE(d, dest.ships);
        if (dest.ships == 0) {
          EXPECT_EQ(a, f.ships) << "no shot at an empty planet";
        }
        if (!defender.empty()) {
          const report& dr = next('D');
          EXPECT_EQ(text(dr.empire_name), defender);
          EXPECT_EQ(text(dr.planet_name), f.destination);
          EXPECT_EQ(text(dr.enemy_name), f.owner);
          EXPECT_EQ(dr.ships, d);
          EXPECT_EQ(dr.enemy_ships, a);
        }
        // Must come before dest.ships is overwritten. With 10 against 7 and 4 attackers left, the
        // loss is 6 + 7 = 13.
        ledger_.battle_losses += (f.ships - a) + (dest.ships - d);
        battles_ += 1;
        if (d == 0) {
          dest.owner = f.owner;
          dest.ships = a;
        } else {
          dest.ships = d;
        }
      }
      it = g_.fleets.erase(it);
    }
  }

  // A name counts as taken even if its empire resigned earlier in the same turn, since the entry
  // stays until the turn ends.
  void join(const order& o) {
    std::string name = text(o.empire_name);
    if (g_.empires.count(name) != 0) {
      const report& r = next('j');
      EXPECT_EQ(r.player_id, o.player_id);
      EXPECT_EQ(r.reason, 'D');
      return;
    }
    auto free = std::find_if(g_.generation.begin(), g_.generation.end(),
                             [&](const std::string& p) { return !g_.planets.at(p).claimed; });
    if (free == g_.generation.end()) {
      const report& r = next('j');
      EXPECT_EQ(r.player_id, o.player_id);
      EXPECT_EQ(r.reason, 'F');
      return;
    }
    PlanetState& home = g_.planets.at(*free);
    // A home planet is set to 30 ships whatever it held, so one with 4 adds 26 to the total. The
    // new state is stored before the reports are checked, because the planet list must already
    // show it.
    ledger_.joined += 30 - home.ships;
    home = PlanetState{name, home.loc, 15, 30, true};
    g_.empires[name] = EmpireState{*free, false};
    const report& r = next('J');
    EXPECT_EQ(r.player_id, o.player_id);
    EXPECT_EQ(text(r.homeworld), *free);
    expect_planet_list(next('P'), name);
    expect_map(next('M'), name, *free);
    joins_ += 1;
  }

  // No report is expected. Planets lose their owner but keep their ships and their claimed mark,
  // so only ships in fleets leave the game. The names are compared without case because the order
  // says CETUS.
  void resign(const order& o) {
    std::string name = text(o.empire_name);
    auto e = g_.empires.find(name);
    if (e != g_.empires.end()) e->second.resigned = true;
    for (auto& [pname, p] : g_.planets) {
      if (name_equal_nocase(p.owner.c_str(), name.c_str())) p.owner.clear();
    }
    for (auto it = g_.fleets.begin(); it != g_.fleets.end();) {
      if (name_equal_nocase(it->second.owner.c_str(), name.c_str())) {
        ledger_.resigned_away += it->second.ships;
        it = g_.fleets.erase(it);
      } else {
        ++it;
      }
    }
  }

  void send(const order& o) {
    std::string e = text(o.empire_name), origin = text(o.origin), dest = text(o.destination);
    char reason = 0;
    auto op = g_.planets.find(origin);
    auto dp = g_.planets.find(dest);
    // The first check that fails gives the reason, so the order counts: with both planets unknown
    // it is D, not O. An empire that does not exist gets U for known planets, as it owns nothing.
    if (dp == g_.planets.end()) {
      reason = 'D';
    } else if (op == g_.planets.end()) {
      reason = 'O';
    } else if (op->second.owner != e) {
      reason = 'U';
    } else if (o.ships <= 0 || op->second.ships < o.ships) {
      reason = 'S';
    } else if (g_.distance(origin, dest) > kMaxdist) {
      reason = 'M';
    }
    if (reason != 0) {
      const report& r = next('s');
      EXPECT_EQ(text(r.empire_name), e);
      EXPECT_EQ(text(r.origin), origin);
      EXPECT_EQ(text(r.destination), dest);
      EXPECT_EQ(r.ships, o.ships);
      EXPECT_EQ(r.reason, reason);
      return;
    }
    const report& r = next('S');
    expect_fields(r, e, max_number_ + 1);
    EXPECT_EQ(text(r.origin), op->first);
    EXPECT_EQ(text(r.destination), dp->first);
    EXPECT_EQ(r.ships, o.ships);
    max_number_ += 1;
    g_.fleets[max_number_] =
        FleetState{e, op->first, dp->first, o.ships, g_.distance(origin, dest)};
    op->second.ships -= o.ships;
    // Sending a fleet is enough to claim the target, which keeps it from becoming a new empire's
    // home before the fleet arrives.
    dp->second.claimed = true;
    sends_ += 1;
  }

  // Walks the account and the report side by side, so order counts as well as content. The check
  // inside the loop catches a missing planet, the one after it a surplus.
  void expect_planet_list(const report& r, const std::string& e) {
    EXPECT_EQ(text(r.empire_name), e);
    auto entry = r.entries.begin();
    for (const auto& [name, p] : g_.planets) {
      if (p.owner != e) continue;
      ASSERT_NE(entry, r.entries.end()) << "missing " << name;
      EXPECT_EQ(text(entry->name), name);
      EXPECT_EQ(entry->loc, p.loc);
      EXPECT_EQ(entry->production, p.production);
      EXPECT_EQ(entry->ships, p.ships);
      ++entry;
    }
    EXPECT_EQ(entry, r.entries.end());
  }

  void expect_fleet_list(const report& r, const std::string& e) {
    EXPECT_EQ(text(r.empire_name), e);
    auto entry = r.entries.begin();
    for (const auto& [number, f] : g_.fleets) {
      if (f.owner != e) continue;
      ASSERT_NE(entry, r.entries.end()) << "missing fleet " << number;
      EXPECT_EQ(entry->fleet_number, number);
      EXPECT_EQ(text(entry->origin), f.origin);
      EXPECT_EQ(text(entry->destination), f.destination);
      EXPECT_EQ(entry->ships, f.ships);
      EXPECT_EQ(entry->distance, f.distance);
      ++entry;
    }
    EXPECT_EQ(entry, r.entries.end());
  }

  // Owners do not matter and are not compared: a map gives names and places. From the centre of
  // the grid that is nine planets, from a corner four.
  void expect_map(const report& r, const std::string& e, const std::string& centre) {
    EXPECT_EQ(text(r.empire_name), e);
    EXPECT_EQ(text(r.centre), centre);
    auto entry = r.entries.begin();
    for (const auto& [name, p] : g_.planets) {
      if (g_.distance(centre, name) > kMapRadius) continue;
      ASSERT_NE(entry, r.entries.end()) << "missing " << name;
      EXPECT_EQ(text(entry->name), name);
      EXPECT_EQ(entry->loc, p.loc);
      ++entry;
    }
    EXPECT_EQ(entry, r.entries.end());
  }

  void map(const order& o) {
    std::string e = text(o.empire_name), centre = text(o.centre);
    auto c = g_.planets.find(centre);
    if (c == g_.planets.end() || c->second.owner != e) {
      const report& r = next('m');
      EXPECT_EQ(text(r.empire_name), e);
      EXPECT_EQ(text(r.centre), centre);
      EXPECT_EQ(r.reason, c == g_.planets.end() ? 'P' : 'U');
      return;
    }
    expect_map(next('M'), e, centre);
  }

  void write(const order& o) {
    std::string from = text(o.empire_name), to = text(o.recipient);
    if (to.empty()) return;
    std::vector<std::string> addressees;
    if (to == "*") {
      // Includes the sender, if it is an empire, and one that resigned earlier this turn.
      for (const auto& [name, e] : g_.empires) addressees.push_back(name);
    } else if (auto it = g_.empires.find(to); it != g_.empires.end()) {
      addressees.push_back(it->first);
    } else {
      const report& r = next('w');
      EXPECT_EQ(text(r.empire_name), from);
      EXPECT_EQ(text(r.recipient), to);
      EXPECT_EQ(r.reason, 'R');
      return;
    }
    for (const std::string& a : addressees) {
      const report& r = next('W');
      EXPECT_EQ(text(r.empire_name), a);
      EXPECT_EQ(text(r.sender), from);
      EXPECT_EQ(r.text, o.text);
    }
  }

  void carry_out(const order& o) {
    switch (o.kind) {
      case 'J':
        join(o);
        break;
      case 'R':
        resign(o);
        break;
      case 'S':
        send(o);
        break;
      case 'P':
        expect_planet_list(next('P'), text(o.empire_name));
        break;
      case 'F':
        expect_fleet_list(next('F'), text(o.empire_name));
        break;
      case 'M':
        map(o);
        break;
      case 'W':
        write(o);
        break;
      default:
        ADD_FAILURE() << "order kind " << o.kind;
    }
  }

  // Runs after the orders, so new ships can be sent only next turn, and a planet taken this turn
  // already works for its new owner.
  void produce() {
    for (auto& [name, p] : g_.planets) {
      if (p.owner.empty()) continue;
      p.ships += p.production;
      ledger_.production += p.production;
    }
  }

  // Victory needs at least two empires and every homeworld in one hand. The first holder found is
  // the candidate; a homeworld without an owner or with another one rules it out. The losers get a
  // report too, and the game goes on, so a later turn can report victory again.
  void check_victory() {
    std::string winner;
    bool held = g_.empires.size() >= 2;
    for (const auto& [name, e] : g_.empires) {
      std::string holder = g_.owner_of(e.homeworld);
      if (holder.empty() || (!winner.empty() && holder != winner)) held = false;
      if (winner.empty()) winner = holder;
    }
    if (!held) return;
    victories_ += 1;
    for (const auto& [name, e] : g_.empires) {
      const report& r = next('V');
      EXPECT_EQ(text(r.empire_name), name);
      EXPECT_EQ(text(r.winner), winner);
    }
  }

  // One whole turn, checked.
  void play(int turn) {
    SCOPED_TRACE("turn " + std::to_string(turn));
    // Starting from the tables each turn keeps one wrong result from spoiling the account of later
    // turns.
    g_ = load_game(dir_);
    const int64_t before = g_.total_ships();
    std::vector<order> orders = make_orders(turn, g_);
    write_orders(orders);
    ProgramRun run = fx_.run({"turn", "-game", "Epic"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Finished!"), std::string::npos);
    reports_ = read_reports();
    at_ = 0;
    ledger_ = Ledger{};
    max_number_ = 0;

    move_fleets();
    for (const order& o : orders) carry_out(o);
    produce();
    check_victory();
    EXPECT_EQ(at_, reports_.size()) << "reports nobody accounts for";
    // Only now, because messages and the victory check still count an empire that resigned this
    // turn.
    for (auto it = g_.empires.begin(); it != g_.empires.end();) {
      it = it->second.resigned ? g_.empires.erase(it) : std::next(it);
    }

    check_pair(dir_, "empire", 'E', 33, 20, false);
    check_pair(dir_, "planet", 'P', 44, 20, false);
    check_pair(dir_, "fleets", 'F', 59, 8, true);
    Game actual = load_game(dir_);
    EXPECT_EQ(actual.planets, g_.planets);
    EXPECT_EQ(actual.fleets, g_.fleets);
    EXPECT_EQ(actual.empires, g_.empires);
    EXPECT_EQ(actual.generation, g_.generation);
    // A balance over the whole turn: 500 ships with 60 built, 26 added by a join, 10 gone with a
    // resignation and 13 lost in battle leave 563.
    EXPECT_EQ(actual.total_ships(), before + ledger_.production + ledger_.joined -
                                        ledger_.resigned_away - ledger_.battle_losses);
  }

  HostFixture fx_;
  std::string dir_;
  // The seed is fixed, so the engine gives the same numbers in every run. std::shuffle may use
  // them differently from one standard library to another.
  std::mt19937 rng_{20240};
  Game g_;
  std::vector<report> reports_;
  size_t at_ = 0;
  Ledger ledger_;
  int32_t max_number_ = 0;
  int sends_ = 0, battles_ = 0, joins_ = 0, victories_ = 0;
};

TEST_F(GameTest, ManyTurnsKeepTheTablesAndTheShipsInOrder) {
  // A fatal failure ends the game, as later turns would build on a broken one.
  for (int turn = 1; turn <= kTurns && !HasFatalFailure(); ++turn) play(turn);
  // The game must have been lively enough to mean something.
  EXPECT_GE(joins_, 5);
  EXPECT_GE(sends_, 50);
  EXPECT_GE(battles_, 10);
}

}  // namespace
