// Reports as the server keeps them: after each turn, the host's report file
// split into one part per player (an empire's records, and the result of a
// join by the player id the server gave to the join order), each stored in
// the database as text (as corvanth-report shows it) and as JSON records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db.h"
#include "exchange/report.h"

struct Game;
struct Player;

// One player's part of a turn's report.
struct StoredReport {
  int64_t player_id = 0;
  int64_t user_id = 0;
  std::string empire;
  std::string text;         // as corvanth-report shows it
  nlohmann::json records;   // array, as corvanth-report --json gives them
  char join_result = 0;     // 'J' joined, 'j' refused, 0 no join this turn
};

// The parts of one turn's records for the given players: every player gets
// one part, empty when no record was addressed to them.
std::vector<StoredReport> reports_split(const std::vector<report>& records, const std::vector<Player>& players);

// Called inside the transaction that stores a turn's parts, after they are
// written (mail queues its report mails here, so that both are stored or
// neither).  A failure rolls the whole store back; the turn's store is then
// tried again.
using ReportsStoredHook =
    std::function<DbStatus(Db& db, const Game& game, int64_t turn, const std::vector<StoredReport>& parts)>;
void reports_set_stored_hook(ReportsStoredHook hook);
const ReportsStoredHook& reports_stored_hook();

// Stores the parts of `turn` (replacing any stored before, so a store
// repeated after a crash stores each part once).
[[nodiscard]] DbStatus reports_store(Db& db, int64_t game_id, int64_t turn, const std::vector<StoredReport>& parts);

// The turns of which the player has a report, oldest first.
[[nodiscard]] DbStatus reports_turns(Db& db, int64_t game_id, int64_t player_id, std::vector<int64_t>& out);
// The player's part of a turn; false in `found` when there is none.
[[nodiscard]] DbStatus reports_get(Db& db, int64_t game_id, int64_t player_id, int64_t turn, StoredReport& out,
                                   bool& found);

// An SVG picture of the planets in a part's records: the player's own
// planets (from its planet lists) filled, the others its maps showed hollow.
std::string report_map_svg(const nlohmann::json& records, const std::string& title);
