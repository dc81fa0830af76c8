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

// The phases, in the order a turn runs them.
void phase_movement(const detail* d);
void phase_orders(const detail* d, const char* game_dir);
void phase_production();
void phase_victory();

// Carries out one order by its kind.
void order_dispatch(const order* o, const detail* d);

// The order handlers.
void join_order(const order* o);
void resign_order(const order* o);
void send_order(const order* o, const detail* d);
void planets_order(const order* o);
void fleets_order(const order* o);
void map_order(const order* o);
void write_order(const order* o);

// Arrival of a fleet, and the single shot of a battle.
void fleet_reinforce(fleet* f);
void fleet_scout(fleet* f);
void fleet_battle(fleet* f);
void battle_shot(int32_t* ships);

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
