// The steps of the create command after its game is loaded: the empty empire
// and fleet pairs, and the planet pair filled with a generated galaxy.
#pragma once

struct detail;

// Create the empty empire (fleet) pair in `game_dir` and report it.  The
// result of empire_create (fleets_create): 0, 3 when it cannot be created, 5
// when it exists already.
int create_empires(const char* game_dir);
int create_fleets(const char* game_dir);

// Seeds the random generator with the time, creates the position map and the
// planet pair, makes the planets of `d` and deletes the map again.  Every
// failure is reported; 0, or the failing operation's code.
int create_planets(const detail* d, const char* game_dir);

// create_planets with the generator seeded by `seed`.
int create_planets_seeded(const detail* d, const char* game_dir, unsigned seed);
