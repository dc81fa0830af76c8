// The movement phase: every fleet in flight comes closer to its destination,
// and a fleet that gets there reinforces, scouts or attacks at once.
#include <cstdlib>

#include "data/fleets.h"
#include "data/planet.h"
#include "exchange/report.h"
#include "rules/rules.h"
#include "services/detail.h"
#include "services/msg.h"
#include "util/coding.h"
#include "util/name.h"
#include "util/random.h"
#include "util/result.h"

namespace {

// The owner of planet `name`, or the empty name when there is no such planet.
void owner_of(char* out, const char* name) {
  planet p{};
  out[0] = '\0';
  if (planet_find(&p, name) == RC_OK) planet_get_owner(out, &p);
}

// The distance left after one more phase of travel.  Worked out in 64 bits, so
// that a negative speed only ever makes the distance grow; only the low bits
// of the result reach the file.
int32_t travel(int32_t distance, int32_t speed, bool* arrived) {
  int64_t left = static_cast<int64_t>(distance) - speed;
  *arrived = left <= 0;
  return static_cast<int32_t>(left);
}

int arrive(fleet* f) {
  char owner[NAME_SIZE];
  char origin[NAME_SIZE];
  char destination[NAME_SIZE];
  char origin_owner[NAME_SIZE];
  char destination_owner[NAME_SIZE];
  fleets_get_owner(owner, f);
  fleets_get_origin(origin, f);
  fleets_get_destination(destination, f);
  owner_of(origin_owner, origin);
  owner_of(destination_owner, destination);

  bool own_destination = name_equal(owner, destination_owner);
  if (fleets_get_ships(f) == 1 && !own_destination && name_equal(owner, origin_owner)) {
    return fleet_scout(f);
  }
  return own_destination ? fleet_reinforce(f) : fleet_battle(f);
}

}  // namespace

int phase_movement(const detail* d) {
  int32_t speed = detail_get_speed(d);
  int result = RC_OK;
  fleet f{};
  for (int rc = fleets_first(&f, KEY_ORDER); rc == RC_OK; rc = fleets_next(&f, KEY_ORDER)) {
    if (fleets_deleted(&f) == 1) continue;
    msg_moving_fleet(fleets_get_number(&f));
    bool arrived = false;
    fleets_set_distance(&f, travel(fleets_get_distance(&f), speed, &arrived));
    result = first_failure(result, arrived ? arrive(&f) : fleets_write(&f));
  }
  msg_fleets_moved();
  return result;
}

int fleet_reinforce(fleet* f) {
  char owner[NAME_SIZE];
  char destination[NAME_SIZE];
  fleets_get_owner(owner, f);
  fleets_get_destination(destination, f);

  int rc = RC_OK;
  planet p{};
  if (planet_find(&p, destination) == RC_OK) {
    planet_set_ships(&p, wrap_add(planet_get_ships(&p), fleets_get_ships(f)));
    rc = planet_write(&p);
  }

  report r{};
  report_set_kind(&r, 'A');
  report_set_empire_name(&r, owner);
  report_set_fleet_number(&r, fleets_get_number(f));
  rc = first_failure(rc, report_append(&r));

  return first_failure(rc, fleets_delete(f));
}

int fleet_scout(fleet* f) {
  char owner[NAME_SIZE];
  char origin[NAME_SIZE];
  char destination[NAME_SIZE];
  fleets_get_owner(owner, f);
  fleets_get_origin(origin, f);
  fleets_get_destination(destination, f);

  int rc = RC_OK;
  planet p{};
  if (planet_find(&p, destination) == RC_OK) {
    char enemy[NAME_SIZE];
    planet_get_owner(enemy, &p);
    report r{};
    report_set_kind(&r, 'I');
    report_set_empire_name(&r, owner);
    report_set_fleet_number(&r, fleets_get_number(f));
    report_set_enemy_name(&r, enemy);
    report_set_production(&r, planet_get_production(&p));
    report_set_ships(&r, planet_get_ships(&p));
    rc = report_append(&r);
  }

  // Home again over the full distance.
  fleets_set_origin(f, destination);
  fleets_set_destination(f, origin);
  fleets_set_distance(f, planet_distance(destination, origin));
  return first_failure(rc, fleets_write(f));
}

int fleet_battle(fleet* f) {
  char owner[NAME_SIZE];
  char destination[NAME_SIZE];
  fleets_get_owner(owner, f);
  fleets_get_destination(destination, f);

  // A fleet whose destination is gone from the planet file (the rules never
  // remove a planet: a damaged or edited file) has nowhere to fight.  Left as
  // it is, it would arrive again in every turn for ever; it is lost instead,
  // and the operator is told.
  planet p{};
  if (planet_find(&p, destination) != RC_OK) {
    msg_fleet_lost(fleets_get_number(f), destination);
    return fleets_delete(f);
  }
  char enemy[NAME_SIZE];
  planet_get_owner(enemy, &p);

  int32_t attacker = fleets_get_ships(f);
  int32_t defender = planet_get_ships(&p);
  if (defender > 0) {
    while (attacker > 0) {
      battle_shot(&defender);
      if (defender <= 0) break;
      battle_shot(&attacker);
    }
  }
  if (attacker < 0) attacker = 0;
  if (defender < 0) defender = 0;

  report r{};
  report_set_kind(&r, 'B');
  report_set_empire_name(&r, owner);
  report_set_fleet_number(&r, fleets_get_number(f));
  report_set_enemy_name(&r, enemy);
  report_set_ships(&r, attacker);
  report_set_enemy_ships(&r, defender);
  int rc = report_append(&r);

  if (enemy[0] != '\0') {
    report_set_kind(&r, 'D');
    report_set_empire_name(&r, enemy);
    report_set_planet_name(&r, destination);
    report_set_enemy_name(&r, owner);
    report_set_ships(&r, defender);
    report_set_enemy_ships(&r, attacker);
    rc = first_failure(rc, report_append(&r));
  }

  if (defender == 0) {
    planet_set_owner(&p, owner);
    planet_set_ships(&p, attacker);
  } else {
    planet_set_ships(&p, defender);
  }
  rc = first_failure(rc, planet_write(&p));

  return first_failure(rc, fleets_delete(f));
}

void battle_shot(int32_t* ships) {
  if (random_next() % 2 == 1) *ships = wrap_sub(*ships, 1);
}
