// The game rules that a turn runs: the four phases, the order handlers and the
// helpers they share.  Every operation works on the tables, the report file
// and the orders file that the turn command has opened.
#pragma once

#include <cstdint>

#include "util/location.h"

struct detail;
struct fleet;
struct order;
struct planet;
struct report;

// The phases and the order handlers go on past a write that fails (the rest
// of the turn is still carried out) and return 0, or the code of the first
// write of a table or of report.data that failed.  Refusals of orders are
// report records, not failures.

// The phases, in the order a turn runs them.
[[nodiscard]] int phase_movement(const detail* d);
[[nodiscard]] int phase_orders(const detail* d, const char* game_dir);
[[nodiscard]] int phase_production();
[[nodiscard]] int phase_victory();

// Carries out one order by its kind.
[[nodiscard]] int order_dispatch(const order* o, const detail* d);

// The order handlers.
[[nodiscard]] int join_order(const order* o);
[[nodiscard]] int resign_order(const order* o);
[[nodiscard]] int send_order(const order* o, const detail* d);
[[nodiscard]] int planets_order(const order* o);
[[nodiscard]] int fleets_order(const order* o);
[[nodiscard]] int map_order(const order* o);
[[nodiscard]] int write_order(const order* o);

// Arrival of a fleet, and the single shot of a battle.
[[nodiscard]] int fleet_reinforce(fleet* f);
[[nodiscard]] int fleet_scout(fleet* f);
[[nodiscard]] int fleet_battle(fleet* f);
void battle_shot(int32_t* ships);

// The first failure of two results: `first` unless it is 0, else `next`.
inline int first_failure(int first, int next) {
  return first != 0 ? first : next;
}

// The larger of the two coordinate differences between planets `a` and `b`
// (looked up in that order; a missing planet counts as lying at 0, 0).
int32_t planet_distance(const char* a, const char* b);
// The same for two locations.
int32_t location_distance(location a, location b);

// Fill `r` as a planet list ('P') of `empire`, or as a map view ('M') of
// `empire` around `centre`; `work` is scratch space that is overwritten.
void build_planet_list(report* r, planet* work, const char* empire);
void build_map_view(report* r, planet* work, const char* empire, const char* centre);

// The radius of a map view.
inline constexpr int32_t kMapRadius = 7;
