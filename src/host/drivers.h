// The command drivers that the entry point dispatches to.  Each is given the
// configuration path and the extra argument slots of the command line and
// returns the run's exit status.
#pragma once

int create_run(const char* path, const char* const extra[10]);
int turn_run(const char* path, const char* const extra[10]);

// The turn command with the random generator seeded by `seed` instead of the
// clock: the same game files and orders with the same seed give the same turn.
int turn_run_seeded(const char* path, const char* const extra[10], unsigned seed);
