// Reading the turn record for the viewing commands.
#include "admin_turns.h"

#include "util/result.h"

// Loads a game's records for counting, skipping those that cannot be read and treating a failed
// listing as no records at all.
std::vector<TurnRecord> records_of(const std::string& game_dir) {
  std::vector<long> turns;
  std::vector<TurnRecord> out;
  if (!record_list(game_dir, &turns)) return out;
  for (long t : turns) {
    TurnRecord r;
    if (record_read(game_dir, t, &r) == RC_OK) out.push_back(r);
  }
  return out;
}

RecordTurns record_turns(const std::string& game_dir) {
  RecordTurns t;
  for (const TurnRecord& r : records_of(game_dir)) {
    ++t.records;
    if (r.kind == RecordKind::kTurn && r.finished) {
      ++t.finished;
      // The maximum is taken, so the result does not depend on the list's order.
      if (r.turn > t.latest) t.latest = static_cast<long>(r.turn);
    }
  }
  return t;
}
