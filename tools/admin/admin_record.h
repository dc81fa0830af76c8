// The game's turn record as the commands that look at a game read it:
// history/NNNN/ in the game directory (0000 made by create, 0001 before the
// first turn, ...), each holding the tables as they were before that turn, a
// text file "record" of "key value" lines and, once the turn has finished,
// its report.data and an empty file "finished".
#pragma once

#include <string>
#include <vector>

struct RecordEntry {
  int number = 0;
  std::string dir;   // its directory prefix, ending in '/'
  std::string kind;  // "create", "turn", or whatever its record says
  bool finished = false;
  bool has_seed = false;
  unsigned long seed = 0;
};

// The directory prefix of record `number` in the game directory `game_dir`.
std::string record_dir(const std::string& game_dir, int number);

// Every record of the game, in ascending number; empty when it has none.
std::vector<RecordEntry> record_list(const std::string& game_dir);

// How many records the game has, and how many of them are finished turns.
struct RecordTurns {
  int records = 0;
  int finished = 0;
};
RecordTurns record_turns(const std::string& game_dir);
