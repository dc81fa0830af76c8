// Test support: game tables, orders and reports built and read through the
// system's own modules.
#include "support/game_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "data/empire.h"
#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/report.h"
#include "record/manifest.h"
#include "services/msg.h"
#include "util/name.h"
#include "util/result.h"

// Streaming a row into an assertion gives a readable failure message, and GoogleTest uses the same
// operator when it prints a row in a failed comparison. PlanetRow("Sol", 1, 2) with its defaults
// prints as {Sol (1,2) owner '' 5/10}. The owner is quoted so that an empty one still shows.
std::ostream& operator<<(std::ostream& out, const PlanetRow& p) {
  return out << "{" << p.name << " (" << p.x << "," << p.y << ") owner '" << p.owner << "' "
             << p.production << "/" << p.ships << (p.claimed ? " claimed" : "") << "}";
}

std::ostream& operator<<(std::ostream& out, const EmpireRow& e) {
  return out << "{" << e.name << " home " << e.homeworld << (e.deleted ? " deleted" : "") << "}";
}

std::ostream& operator<<(std::ostream& out, const FleetRow& f) {
  return out << "{#" << f.number << " " << f.owner << " " << f.origin << ">" << f.destination << " "
             << f.ships << " d" << f.distance << (f.deleted ? " deleted" : "") << "}";
}

// A failed ASSERT returns from this function only, so a caller that must not go on without the
// tables wraps the call in ASSERT_NO_FATAL_FAILURE, as make_game_files does.
void create_tables(const std::string& dir) {
  const char* d = dir.c_str();
  ASSERT_EQ(empire_create(d), RC_OK);
  ASSERT_EQ(planet_create(d), RC_OK);
  ASSERT_EQ(fleets_create(d), RC_OK);
}

// The tables must exist already, while report.data is made here and so has to be created before it
// is opened. A failure part way returns at once and leaves the tables opened so far open.
void open_turn_files(const std::string& dir) {
  const char* d = dir.c_str();
  ASSERT_EQ(empire_open(d), RC_OK);
  ASSERT_EQ(planet_open(d), RC_OK);
  ASSERT_EQ(fleets_open(d), RC_OK);
  ASSERT_EQ(report_create(d), RC_OK);
  ASSERT_EQ(report_open(d), RC_OK);
}

void close_turn_files() {
  report_close();
  fleets_close();
  planet_close();
  empire_close();
}

// The planet table must be open. The record starts value-initialised and is then filled through
// the module's setters.
void put_planet(const PlanetRow& s) {
  planet p{};
  planet_set_name(&p, s.name.c_str());
  planet_set_owner(&p, s.owner.c_str());
  planet_set_location(&p, location{s.x, s.y});
  planet_set_production(&p, s.production);
  planet_set_ships(&p, s.ships);
  planet_set_claimed(&p, s.claimed ? 1 : 0);
  ASSERT_EQ(planet_write(&p), RC_OK) << s;
}

void put_empire(const EmpireRow& s) {
  empire e{};
  empire_set_name(&e, s.name.c_str());
  empire_set_homeworld(&e, s.homeworld.c_str());
  ASSERT_EQ(empire_write(&e), RC_OK) << s;
  // A failed write has returned by now, so the delete is tried only on a record that was stored.
  if (s.deleted) {
    EXPECT_EQ(empire_delete(&e), RC_OK) << s;
  }
}

void put_fleet(const FleetRow& s) {
  fleet f{};
  fleets_set_number(&f, s.number);
  fleets_set_owner(&f, s.owner.c_str());
  fleets_set_origin(&f, s.origin.c_str());
  fleets_set_destination(&f, s.destination.c_str());
  fleets_set_ships(&f, s.ships);
  fleets_set_distance(&f, s.distance);
  ASSERT_EQ(fleets_write(&f), RC_OK) << s;
  if (s.deleted) {
    EXPECT_EQ(fleets_delete(&f), RC_OK) << s;
  }
}

// open_memstream keeps the addresses of buf_ and len_ and writes to them later, so the object must
// stay where it is; that is why copying is deleted.
CaughtConsole::CaughtConsole() : file_(open_memstream(&buf_, &len_)) {
  if (file_ != nullptr) msg_set_console(file_);
}

// The console is switched back before the stream closes, so no message can go to a closed file.
// The buffer belongs to the caller and fclose may still update buf_, so it is freed last; if the
// stream was never made, free gets null and does nothing.
CaughtConsole::~CaughtConsole() {
  msg_set_console(nullptr);
  if (file_ != nullptr) std::fclose(file_);
  std::free(buf_);
}

// The order matters: msg_flush comes before fflush, and buf_ and len_ are valid only after fflush.
// Nothing is cleared, so a later call returns the earlier text again.
std::string CaughtConsole::text() {
  if (file_ == nullptr) return {};
  msg_flush();
  std::fflush(file_);
  return std::string(buf_, len_);
}

detail test_detail(int32_t maxdist, int32_t speed) {
  detail d{};
  d.maxdist = maxdist;
  d.speed = speed;
  d.movement_phase = d.production_phase = d.victory_phase = d.orders_phase = 1;
  return d;
}

void make_game_files(const std::string& dir, const std::vector<PlanetRow>& planets,
                     const std::vector<EmpireRow>& empires, const std::vector<FleetRow>& fleets) {
  const char* d = dir.c_str();
  ASSERT_NO_FATAL_FAILURE(create_tables(dir));

  ASSERT_EQ(planet_open(d), RC_OK);
  // A failed put_planet returns only from itself, so the loop goes on and the table is still
  // closed.
  for (const PlanetRow& s : planets) put_planet(s);
  planet_close();

  ASSERT_EQ(empire_open(d), RC_OK);
  for (const EmpireRow& s : empires) put_empire(s);
  empire_close();

  ASSERT_EQ(fleets_open(d), RC_OK);
  for (const FleetRow& s : fleets) put_fleet(s);
  fleets_close();
}

PlanetRow fields_of(const planet& p) {
  char name[NAME_SIZE];
  char owner[NAME_SIZE];
  planet_get_name(name, &p);
  planet_get_owner(owner, &p);
  location l = planet_get_location(&p);
  return PlanetRow(name, l.x, l.y, owner, planet_get_production(&p), planet_get_ships(&p),
                    planet_get_claimed(&p) != 0);
}

// Deleted by the record's own bit, so that a fleet never stored shows it too.
FleetRow fields_of(const fleet& f) {
  char owner[NAME_SIZE];
  char origin[NAME_SIZE];
  char destination[NAME_SIZE];
  fleets_get_owner(owner, &f);
  fleets_get_origin(origin, &f);
  fleets_get_destination(destination, &f);
  return FleetRow(fleets_get_number(&f), owner, origin, destination, fleets_get_ships(&f),
                   fleets_get_distance(&f), (f.flags & 1) != 0);
}

// An open that fails records a test failure and yields an empty list, the same value as an empty
// table gives.
std::vector<PlanetRow> planets_in(const std::string& dir) {
  std::vector<PlanetRow> out;
  if (planet_open(dir.c_str()) != RC_OK) {
    ADD_FAILURE() << "cannot open the planets in " << dir;
    return out;
  }
  planet* p = planet_new();
  // One record is reused for every read, so its fields are copied into a row before the next read
  // overwrites them.
  for (int rc = planet_first(p, FILE_ORDER); rc == RC_OK; rc = planet_next(p, FILE_ORDER)) {
    out.push_back(fields_of(*p));
  }
  planet_free(p);
  planet_close();
  return out;
}

std::vector<EmpireRow> empires_in(const std::string& dir) {
  std::vector<EmpireRow> out;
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
    // The module is asked here, where a fleet's own flag bit is read; only an answer of exactly 1
    // counts as deleted.
    out.push_back({name, home, empire_deleted(e) == 1});
  }
  empire_free(e);
  empire_close();
  return out;
}

std::vector<FleetRow> fleets_in(const std::string& dir) {
  std::vector<FleetRow> out;
  if (fleets_open(dir.c_str()) != RC_OK) {
    ADD_FAILURE() << "cannot open the fleets in " << dir;
    return out;
  }
  fleet* f = fleets_new();
  for (int rc = fleets_first(f, FILE_ORDER); rc == RC_OK; rc = fleets_next(f, FILE_ORDER)) {
    out.push_back(fields_of(*f));
  }
  fleets_free(f);
  fleets_close();
  return out;
}

void write_orders(const std::string& dir, const std::vector<order>& orders) {
  ASSERT_EQ(orders_create(dir.c_str()), RC_OK);
  ASSERT_EQ(orders_open(dir.c_str()), RC_OK);
  // EXPECT rather than ASSERT, so a refused order is reported with its kind and the file is still
  // closed.
  for (const order& o : orders) EXPECT_EQ(orders_append(&o), RC_OK) << o.kind;
  orders_close();
}

void list_in_manifest(const std::string& dir) {
  std::vector<std::string> names;
  // The iterator does not descend, and its order is unspecified, so the names reach the manifest
  // unsorted. An earlier manifest is skipped, so a second call does not list it.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n != "finished" && n != kManifestName) names.push_back(n);
  }
  std::string error;
  EXPECT_TRUE(manifest_write_files(dir, names, nullptr, &error)) << error;
}
