// corvanth-benchgen: writes the orders.data of a benchmark turn into a game
// directory, reading the game's own tables for the planets and empires.
//
//   corvanth-benchgen GAMEDIR joins N
//       N joins, empires "Emp1" to "EmpN", player ids 1 to N.
//   corvanth-benchgen GAMEDIR sends K MAXDIST [lists]
//       K sends of one ship from every empire's home planet, each to a
//       planet 9 to MAXDIST away (so that it stays in flight for at least two
//       movement phases at speed 4); with "lists" every empire also asks for
//       its planets, its fleets, the map around its home planet and writes a
//       message to the next empire.
//   corvanth-benchgen GAMEDIR mail MIB
//       messages of 60,000 bytes from the first empire to every empire
//       ("*"), as many as make the turn's report about MIB mebibytes: a
//       report of gigabytes from a turn that takes seconds.
//
// Exit status 0, or 1 with a line on the error output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/empire.h"
#include "data/planet.h"
#include "exchange/orders.h"
#include "util/result.h"

namespace {

struct Place {
  std::string name;
  int x;
  int y;
};

int fail(const std::string& what) {
  std::fprintf(stderr, "corvanth-benchgen: %s\n", what.c_str());
  return 1;
}

bool append(order* o) {
  return orders_append(o) == RC_OK;
}

int write_joins(long n) {
  order* o = orders_new();
  bool ok = o != nullptr;
  for (long i = 1; ok && i <= n; ++i) {
    orders_set_kind(o, 'J');
    orders_set_player_id(o, static_cast<int32_t>(i));
    orders_set_empire_name(o, ("Emp" + std::to_string(i)).c_str());
    ok = append(o);
  }
  orders_free(o);
  return ok ? 0 : fail("cannot write the joins");
}

int write_sends(const char* dir, long per_empire, int maxdist, bool lists) {
  if (planet_open(dir) != RC_OK) return fail("cannot open the planet table");
  std::vector<Place> planets;
  planet p{};
  for (int rc = planet_first(&p, FILE_ORDER); rc == RC_OK; rc = planet_next(&p, FILE_ORDER)) {
    planets.push_back(Place{p.name, p.loc.x, p.loc.y});
  }
  planet_close();
  if (empire_open(dir) != RC_OK) return fail("cannot open the empire table");
  std::vector<std::string> names;
  std::vector<std::string> homes;
  empire e{};
  for (int rc = empire_first(&e, KEY_ORDER); rc == RC_OK; rc = empire_next(&e, KEY_ORDER)) {
    names.emplace_back(e.name);
    homes.emplace_back(e.homeworld);
  }
  empire_close();

  order* o = orders_new();
  bool ok = o != nullptr;
  for (std::size_t i = 0; ok && i < names.size(); ++i) {
    const Place* home = nullptr;
    for (const Place& q : planets) {
      if (q.name == homes[i]) home = &q;
    }
    if (home == nullptr) continue;
    // Destinations from a start that differs between empires, in file order.
    std::size_t start = (i * 7919) % planets.size();
    long sent = 0;
    for (std::size_t k = 0; ok && sent < per_empire && k < planets.size(); ++k) {
      const Place& q = planets[(start + k) % planets.size()];
      int d = std::max(std::abs(q.x - home->x), std::abs(q.y - home->y));
      if (d < 9 || d > maxdist) continue;
      orders_set_kind(o, 'S');
      orders_set_empire_name(o, names[i].c_str());
      orders_set_origin(o, home->name.c_str());
      orders_set_destination(o, q.name.c_str());
      orders_set_ships(o, 1);
      ok = append(o);
      ++sent;
    }
    if (!lists) continue;
    orders_set_kind(o, 'P');
    orders_set_empire_name(o, names[i].c_str());
    ok = ok && append(o);
    orders_set_kind(o, 'F');
    orders_set_empire_name(o, names[i].c_str());
    ok = ok && append(o);
    orders_set_kind(o, 'M');
    orders_set_empire_name(o, names[i].c_str());
    orders_set_centre(o, home->name.c_str());
    ok = ok && append(o);
    orders_set_kind(o, 'W');
    orders_set_empire_name(o, names[i].c_str());
    orders_set_recipient(o, names[(i + 1) % names.size()].c_str());
    orders_set_text(o, "Greetings from a neighbour: shall we share the stars?");
    ok = ok && append(o);
  }
  orders_free(o);
  return ok ? 0 : fail("cannot write the sends");
}

int write_mail(const char* dir, long mib) {
  if (empire_open(dir) != RC_OK) return fail("cannot open the empire table");
  long empires = 0;
  std::string sender;
  empire e{};
  for (int rc = empire_first(&e, KEY_ORDER); rc == RC_OK; rc = empire_next(&e, KEY_ORDER)) {
    if (empires++ == 0) sender = e.name;
  }
  empire_close();
  if (empires == 0) return fail("the game has no empires");
  constexpr long kText = 60000;
  // Lines of words, so that the text views have lines to show.
  std::string text;
  for (long i = 0; static_cast<long>(text.size()) < kText; ++i) {
    text += (i % 12 == 11) ? "\n" : "stars and fleets " + std::to_string(i) + " ";
  }
  text.resize(kText);
  const long per_order = empires * (35 + kText);
  const long count = std::max(1L, (mib << 20) / per_order);
  order* o = orders_new();
  bool ok = o != nullptr;
  if (ok) {
    orders_set_kind(o, 'W');
    orders_set_empire_name(o, sender.c_str());
    orders_set_recipient(o, "*");
    orders_set_text(o, text.c_str());
  }
  for (long i = 0; ok && i < count; ++i) ok = append(o);
  orders_free(o);
  return ok ? 0 : fail("cannot write the messages");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    return fail(
        "usage: corvanth-benchgen GAMEDIR joins N | GAMEDIR sends K MAXDIST [lists] | "
        "GAMEDIR mail MIB");
  }
  std::string dir = argv[1];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string orders_name = dir + "orders.data";
  std::remove(orders_name.c_str());
  if (orders_create(dir.c_str()) != RC_OK || orders_open(dir.c_str()) != RC_OK) {
    return fail("cannot create " + orders_name);
  }
  int rc;
  if (std::strcmp(argv[2], "joins") == 0) {
    rc = write_joins(std::atol(argv[3]));
  } else if (std::strcmp(argv[2], "sends") == 0 && argc >= 5) {
    rc = write_sends(dir.c_str(), std::atol(argv[3]), std::atoi(argv[4]),
                     argc >= 6 && std::strcmp(argv[5], "lists") == 0);
  } else if (std::strcmp(argv[2], "mail") == 0) {
    rc = write_mail(dir.c_str(), std::atol(argv[3]));
  } else {
    rc = fail(std::string("unknown job ") + argv[2]);
  }
  if (orders_close() != RC_OK && rc == 0) rc = fail("cannot close " + orders_name);
  return rc;
}
