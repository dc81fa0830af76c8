// The turn command's opening and closing of a game: everything a turn's
// phases work on is opened by turn_open and closed (and packed) by turn_close.
#pragma once

struct detail;

// Loads the game named `game` with the configuration in `path` (heading
// "Running turn processing module"), opens its empire, planet and fleet
// pairs, creates and opens a fresh report.data and seeds the random
// generator with `seed`.  `game_dir` receives the game's directory prefix (72 bytes).
// Returns 0 with everything open, or the failing step's code after its
// message, with everything it opened closed again.
int turn_open(detail** out, char* game_dir, const char* path, const char* game, unsigned seed);

// Prints "Finished!", closes the report file, closes and packs the fleet
// pair, frees the game list, closes the planet pair, closes and packs the
// empire pair and frees the detail record.  Every step runs; each failing one
// is reported ("Bad return code %d from %s") and the first one's code is
// returned, else 0.
int turn_close(detail* d, const char* game_dir);
