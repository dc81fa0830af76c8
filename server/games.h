// Games as the server keeps them: a row in the database beside the game's
// directory DATA/games/NAME/ that the host owns.  The server writes the
// detail file and the game list, and runs `corvanth create`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "db.h"

// The server's directories, fixed at start.
struct ServerPaths {
  std::string data;   // DATA, absolute, without a trailing '/'
  std::string pages;  // the pages' folder
};
const ServerPaths& server_paths();
void server_set_paths(const ServerPaths& paths);

// The host's configuration path as given to its programs, which run in DATA.
inline constexpr const char* HOST_CONFIG = "host/";
// The game's directory prefix relative to DATA, and absolute.
std::string game_dir_relative(const std::string& name);
std::string game_dir(const std::string& name);

struct Game {
  int64_t id = 0;
  std::string name;
  std::string state;  // open, running, paused, stopped, finished
  int64_t turn = 0;   // turns played
  std::optional<int64_t> deadline;
  nlohmann::json schedule;
  nlohmann::json detail;
  std::string signup;  // open, closed
  int64_t max_players = 0;
  bool early_turn = false;
  std::string step;  // idle, orders, running, splitting, cleanup
  int64_t step_turn = 0;
  int64_t retry_at = 0;
  std::string problem;
};

// The turn that orders and joins saved now are for: the one after the
// turn being played, if one is, else the next.
inline int64_t coming_turn(const Game& g) { return g.step != "idle" ? g.step_turn + 1 : g.turn + 1; }

// Reads a game by name (letter case ignored); none when there is none.
[[nodiscard]] DbStatus game_load(Db& db, const std::string& name, std::optional<Game>& out);
[[nodiscard]] DbStatus game_load_id(Db& db, int64_t id, std::optional<Game>& out);
[[nodiscard]] DbStatus games_all(Db& db, std::vector<Game>& out);

// The next deadline of a schedule after `after`; none for a schedule
// without deadlines.
std::optional<int64_t> schedule_next(const nlohmann::json& schedule, int64_t after);
// Checks a schedule's JSON; empty when good, else what is wrong.
std::string schedule_check(const nlohmann::json& schedule);

struct CreateResult {
  int http = 201;  // 201, or the error's status
  std::string error;
  std::string output;  // what corvanth create printed
};
// Makes a game from the JSON of POST /api/games.
CreateResult game_create(Db& db, const nlohmann::json& request);

// Rewrites the host's game list from the games in the database, and the
// game `also` (being made) when given.
std::string gamelist_write(Db& db, const std::string& also = "");
// Makes DATA's folders and the host's configuration on first start.
std::string host_setup_dirs();

// Adds a line to a game's (or, with id 0, the server's) event log, shown to
// the sysop, and prints it.
void game_event(Db& db, int64_t game_id, const std::string& text);

// The players of a game with a part in it: pending, active and resigning.
struct Player {
  int64_t id = 0;
  int64_t user_id = 0;
  std::string user_name;
  std::string empire;
  std::string status;
  int64_t joined_turn = 0;
};
[[nodiscard]] DbStatus game_players(Db& db, int64_t game_id, std::vector<Player>& out, bool all = false);
// The caller's player in a game (not resigned nor refused), if any.
[[nodiscard]] DbStatus game_player_of(Db& db, int64_t game_id, int64_t user_id, std::optional<Player>& out);

// Held around every run of the host that may take its lock.
std::mutex& host_lock();

// The player in play (pending, active or resigning) whose empire has that
// name, letter case ignored, as the host finds empires (for mail-in).
[[nodiscard]] DbStatus game_player_by_empire(Db& db, int64_t game_id, const std::string& empire,
                                             std::optional<Player>& out);

// The detail file's text for the JSON fields of a game.
std::string detail_text(const nlohmann::json& detail);
