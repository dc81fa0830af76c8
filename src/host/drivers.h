// The command drivers that the entry point dispatches to.  Each is given the
// configuration path and the extra argument slots of the command line and
// returns the run's exit status.
#pragma once

int create_run(const char* path, const char* const extra[10]);
int turn_run(const char* path, const char* const extra[10]);

// The turn command with the random generator seeded by `seed` instead of the
// clock: the same game files and orders with the same seed give the same turn.
int turn_run_seeded(const char* path, const char* const extra[10], unsigned seed);

// The turn command for the game named `game` (at most 15 characters) with
// the generator seeded by `seed`, after its switches were read.
int turn_play(const char* path, const char* game, unsigned seed);

// Plays the game's unfinished record `turn` once more, from its orders and
// detail file and with its `seed`, on tables that were put back as the
// record holds them; the record is then finished as the turn's own.
int turn_run_again(const char* path, const char* game, long turn, unsigned seed);
