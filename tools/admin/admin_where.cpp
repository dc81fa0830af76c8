// The smallest command, so that the tool has one from the start: the game's
// directory as the game list gives it.
#include <iostream>

#include "admin.h"
#include "util/result.h"

namespace {

AdminCommand where_command(
    "where", "prints the directory of the game named with -game", [](CLI::App&) {},
    [](const AdminGlobals& g) -> int {
      AdminGame game;
      if (int rc = admin_find_game(g, game); rc != RC_OK) return rc;
      std::cout << game.dir << "\n";
      return RC_OK;
    });

}  // namespace
