// Test support: game tables, orders and reports built and read through the
// system's own modules.
#include "support/game_files.h"

#include <gtest/gtest.h>

#include <sstream>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "util/name.h"
#include "util/result.h"

std::ostream& operator<<(std::ostream& out, const PlanetSpec& p) {
  return out << "{" << p.name << " (" << p.x << "," << p.y << ") owner '" << p.owner << "' "
             << p.production << "/" << p.ships << (p.claimed ? " claimed" : "") << "}";
}

std::ostream& operator<<(std::ostream& out, const EmpireSpec& e) {
  return out << "{" << e.name << " home " << e.homeworld << (e.deleted ? " deleted" : "") << "}";
}

std::ostream& operator<<(std::ostream& out, const FleetSpec& f) {
  return out << "{#" << f.number << " " << f.owner << " " << f.origin << ">" << f.destination << " "
             << f.ships << " d" << f.distance << (f.deleted ? " deleted" : "") << "}";
}

void make_game_files(const std::string& dir, const std::vector<PlanetSpec>& planets,
                     const std::vector<EmpireSpec>& empires, const std::vector<FleetSpec>& fleets) {
  const char* d = dir.c_str();
  ASSERT_EQ(empire_create(d), RC_OK);
  ASSERT_EQ(planet_create(d), RC_OK);
  ASSERT_EQ(fleets_create(d), RC_OK);

  ASSERT_EQ(planet_open(d), RC_OK);
  planet* p = planet_new();
  for (const PlanetSpec& s : planets) {
    planet_clear(p);
    planet_set_name(p, s.name.c_str());
    planet_set_owner(p, s.owner.c_str());
    planet_set_location(p, location{s.x, s.y});
    planet_set_production(p, s.production);
    planet_set_ships(p, s.ships);
    planet_set_claimed(p, s.claimed ? 1 : 0);
    EXPECT_EQ(planet_write(p), RC_OK) << s;
  }
  planet_free(p);
  planet_close();

  ASSERT_EQ(empire_open(d), RC_OK);
  empire* e = empire_new();
  for (const EmpireSpec& s : empires) {
    empire_clear(e);
    empire_set_name(e, s.name.c_str());
    empire_set_homeworld(e, s.homeworld.c_str());
    EXPECT_EQ(empire_write(e), RC_OK) << s;
    if (s.deleted) {
      EXPECT_EQ(empire_delete(e), RC_OK) << s;
    }
  }
  empire_free(e);
  empire_close();

  ASSERT_EQ(fleets_open(d), RC_OK);
  fleet* f = fleets_new();
  for (const FleetSpec& s : fleets) {
    fleets_clear(f);
    fleets_set_number(f, s.number);
    fleets_set_owner(f, s.owner.c_str());
    fleets_set_origin(f, s.origin.c_str());
    fleets_set_destination(f, s.destination.c_str());
    fleets_set_ships(f, s.ships);
    fleets_set_distance(f, s.distance);
    EXPECT_EQ(fleets_write(f), RC_OK) << s;
    if (s.deleted) {
      EXPECT_EQ(fleets_delete(f), RC_OK) << s;
    }
  }
  fleets_free(f);
  fleets_close();
}

std::vector<PlanetSpec> planets_in(const std::string& dir) {
  std::vector<PlanetSpec> out;
  if (planet_open(dir.c_str()) != RC_OK) {
    ADD_FAILURE() << "cannot open the planets in " << dir;
    return out;
  }
  planet* p = planet_new();
  char name[NAME_SIZE];
  char owner[NAME_SIZE];
  for (int rc = planet_first(p, FILE_ORDER); rc == RC_OK; rc = planet_next(p, FILE_ORDER)) {
    planet_get_name(name, p);
    planet_get_owner(owner, p);
    location l = planet_get_location(p);
    out.push_back({name, l.x, l.y, owner, planet_get_production(p), planet_get_ships(p),
                   planet_get_claimed(p) != 0});
  }
  planet_free(p);
  planet_close();
  return out;
}

std::vector<EmpireSpec> empires_in(const std::string& dir) {
  std::vector<EmpireSpec> out;
  if (empire_open(dir.c_str()) != RC_OK) {
    ADD_FAILURE() << "cannot open the empires in " << dir;
    return out;
  }
  empire* e = empire_new();
  char name[NAME_SIZE];
  char home[NAME_SIZE];
  for (int rc = empire_first(e, FILE_ORDER); rc == RC_OK; rc = empire_next(e, FILE_ORDER)) {
    empire_get_name(name, e);
    empire_get_homeworld(home, e);
    out.push_back({name, home, empire_deleted(e) == 1});
  }
  empire_free(e);
  empire_close();
  return out;
}

std::vector<FleetSpec> fleets_in(const std::string& dir) {
  std::vector<FleetSpec> out;
  if (fleets_open(dir.c_str()) != RC_OK) {
    ADD_FAILURE() << "cannot open the fleets in " << dir;
    return out;
  }
  fleet* f = fleets_new();
  char owner[NAME_SIZE];
  char origin[NAME_SIZE];
  char destination[NAME_SIZE];
  for (int rc = fleets_first(f, FILE_ORDER); rc == RC_OK; rc = fleets_next(f, FILE_ORDER)) {
    fleets_get_owner(owner, f);
    fleets_get_origin(origin, f);
    fleets_get_destination(destination, f);
    out.push_back({fleets_get_number(f), owner, origin, destination, fleets_get_ships(f),
                   fleets_get_distance(f), fleets_deleted(f) == 1});
  }
  fleets_free(f);
  fleets_close();
  return out;
}

namespace make_order {

namespace {
order of_kind(char kind, const std::string& empire) {
  order o{};
  orders_set_kind(&o, kind);
  orders_set_empire_name(&o, empire.c_str());
  return o;
}
}  // namespace

order join(int32_t player_id, const std::string& empire) {
  order o = of_kind('J', empire);
  orders_set_player_id(&o, player_id);
  return o;
}
order resign(const std::string& empire) {
  return of_kind('R', empire);
}
order planets(const std::string& empire) {
  return of_kind('P', empire);
}
order fleets(const std::string& empire) {
  return of_kind('F', empire);
}
order map(const std::string& empire, const std::string& centre) {
  order o = of_kind('M', empire);
  orders_set_centre(&o, centre.c_str());
  return o;
}
order send(const std::string& empire, const std::string& origin, const std::string& destination,
           int32_t ships) {
  order o = of_kind('S', empire);
  orders_set_origin(&o, origin.c_str());
  orders_set_destination(&o, destination.c_str());
  orders_set_ships(&o, ships);
  return o;
}
order write(const std::string& empire, const std::string& recipient, const std::string& text) {
  order o = of_kind('W', empire);
  orders_set_recipient(&o, recipient.c_str());
  orders_set_text(&o, text.c_str());
  return o;
}

}  // namespace make_order

void write_orders(const std::string& dir, const std::vector<order>& orders) {
  ASSERT_EQ(orders_create(dir.c_str()), RC_OK);
  ASSERT_EQ(orders_open(dir.c_str()), RC_OK);
  for (const order& o : orders) EXPECT_EQ(orders_append(&o), RC_OK) << o.kind;
  orders_close();
}

namespace {

std::string name_of(char* (*get)(char*, const report*), const report& r) {
  char buf[NAME_SIZE];
  return get(buf, &r) != nullptr ? buf : "<none>";
}

std::string where(location l) {
  return "(" + std::to_string(l.x) + "," + std::to_string(l.y) + ")";
}

// The entries of a list report, each formatted by `entry`.
template <class Entry>
std::string entries(const report& r, Entry entry) {
  report copy = r;
  std::string out;
  for (int rc = report_first_entry(&copy); rc == RC_OK; rc = report_next_entry(&copy)) {
    out += out.empty() ? " " : ", ";
    out += entry(copy);
  }
  return out;
}

}  // namespace

std::string report_line(const report& r) {
  std::ostringstream out;
  auto empire = [&] { return name_of(report_get_empire_name, r); };
  auto enemy = [&] { return name_of(report_get_enemy_name, r); };
  out << r.kind << " ";
  switch (r.kind) {
    case 'J':
      out << report_get_player_id(&r) << " " << name_of(report_get_homeworld, r);
      break;
    case 'j':
      out << report_get_player_id(&r) << " " << report_get_reason(&r);
      break;
    case 'P':
      out << empire() << ":" << entries(r, [](const report& e) {
        return name_of(report_get_entry_name, e) + where(report_get_location(&e)) + " " +
               std::to_string(report_get_production(&e)) + "/" +
               std::to_string(report_get_ships(&e));
      });
      break;
    case 'M':
      out << empire() << " @" << name_of(report_get_centre, r) << ":"
          << entries(r, [](const report& e) {
               return name_of(report_get_entry_name, e) + where(report_get_location(&e));
             });
      break;
    case 'm':
      out << empire() << " @" << name_of(report_get_centre, r) << " " << report_get_reason(&r);
      break;
    case 'F':
      out << empire() << ":" << entries(r, [](const report& e) {
        return "#" + std::to_string(report_get_fleet_number(&e)) + " " +
               name_of(report_get_origin, e) + ">" + name_of(report_get_destination, e) + " " +
               std::to_string(report_get_ships(&e)) + " d" +
               std::to_string(report_get_distance(&e));
      });
      break;
    case 'S':
      out << empire() << " #" << report_get_fleet_number(&r) << " " << name_of(report_get_origin, r)
          << ">" << name_of(report_get_destination, r) << " " << report_get_ships(&r);
      break;
    case 's':
      out << empire() << " " << name_of(report_get_origin, r) << ">"
          << name_of(report_get_destination, r) << " " << report_get_ships(&r) << " "
          << report_get_reason(&r);
      break;
    case 'W': {
      auto text = report_get_text(&r);
      out << empire() << " from " << name_of(report_get_sender, r) << ": "
          << (text != nullptr ? text.get() : "<no text>");
      break;
    }
    case 'w':
      out << empire() << " to " << name_of(report_get_recipient, r) << " " << report_get_reason(&r);
      break;
    case 'A':
      out << empire() << " #" << report_get_fleet_number(&r);
      break;
    case 'B':
      out << empire() << " #" << report_get_fleet_number(&r) << " vs " << enemy() << " "
          << report_get_ships(&r) << ":" << report_get_enemy_ships(&r);
      break;
    case 'D':
      out << empire() << " " << name_of(report_get_planet_name, r) << " vs " << enemy() << " "
          << report_get_ships(&r) << ":" << report_get_enemy_ships(&r);
      break;
    case 'I':
      out << empire() << " #" << report_get_fleet_number(&r) << " " << enemy() << " "
          << report_get_production(&r) << "/" << report_get_ships(&r);
      break;
    case 'V':
      out << empire() << " winner " << name_of(report_get_winner, r);
      break;
    default:
      out << "unknown kind";
      break;
  }
  return out.str();
}

std::vector<std::string> report_lines(const std::string& dir) {
  std::vector<std::string> out;
  int rc = report_open(dir.c_str());
  if (rc != RC_OK) {
    out.push_back("open error " + std::to_string(rc));
    return out;
  }
  report* r = report_new();
  for (rc = report_first(r); rc == RC_OK; rc = report_next(r)) out.push_back(report_line(*r));
  if (rc != RC_NONE) out.push_back("read error " + std::to_string(rc));
  report_free(r);
  report_close();
  return out;
}
