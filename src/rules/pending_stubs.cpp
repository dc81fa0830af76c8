// Placeholders for the rules that arrive with the movement, send, production
// and victory work; they do nothing until then.
#include <cstdint>

#include "rules/rules.h"

void send_order(const order*, const detail*) {}  // placeholder
void phase_movement(const detail*) {}            // placeholder
void fleet_reinforce(fleet*) {}                  // placeholder
void fleet_scout(fleet*) {}                      // placeholder
void fleet_battle(fleet*) {}                     // placeholder
void battle_shot(int32_t*) {}                    // placeholder
void phase_production() {}                       // placeholder
void phase_victory() {}                          // placeholder
