// What map and html draw: the game's tables now, or as a record holds them
// from before a turn, with its bounds and a title naming the turn.
#pragma once

#include <string>

#include "admin.h"
#include "admin_svg.h"
#include "admin_tables.h"

struct GameView {
  AdminGame game;
  std::string name;  // the game's name from its detail file
  GameTables tables;
  MapBounds bounds;
  std::string title;
  int turns_played = -1;  // the latest finished turn on record (0: none yet), -1 without a record
};

// Reads the game (turn < 0: as it is now; else as record `turn` holds it,
// before that turn).  0, or a status after an error line.
[[nodiscard]] int view_read(const AdminGlobals& g, int turn, GameView& out);
