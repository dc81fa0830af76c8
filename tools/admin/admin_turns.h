// The turn record as the commands that look at a game read it (the records
// themselves are read by src/record/record.h).
#pragma once

#include <string>
#include <vector>

#include "record/record.h"

// The records of a game that can be read, in ascending number.
std::vector<TurnRecord> records_of(const std::string& game_dir);

// How many records the game has, how many of them are finished turns, and
// the number of the latest finished turn (0 with none): after a prune the
// count is no longer the number of turns played.
struct RecordTurns {
  int records = 0;
  int finished = 0;
  long latest = 0;
};
RecordTurns record_turns(const std::string& game_dir);
