// The load sequence and the switch reading shared by the create and turn
// commands: configuration, log, game list, game lookup and detail file.
#pragma once

struct detail;

// Reads the -game switch from the extra argument slots into `name` (16 bytes).
// Returns 0, or 10 after printing the command-line error.
int create_args(char* name, const char* const extra[10]);
int turn_args(char* name, const char* const extra[10]);

// Loads the game named `game`: reads the configuration in `path`, opens the
// log and prints `heading` there, reads the game list, finds the game, copies
// its directory prefix into `game_dir` (72 bytes) and reads its detail file
// into `*out`.  Every failure is reported and its code returned, with the game
// list freed again; on success the game list stays in memory.
int game_load(char* game_dir, detail** out, const char* path, const char* game, int (*heading)());

// The load sequence of the create command (heading "Running game creation module").
int create_load(char* game_dir, detail** out, const char* path, const char* game);
