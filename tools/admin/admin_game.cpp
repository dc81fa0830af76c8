// Finding a game the way the host does.
#include <cstdlib>
#include <iostream>

#include "admin.h"
#include "services/config.h"
#include "services/gamlst.h"
#include "util/result.h"

// Works out which game the tool's global options mean. A path given on the command line wins over
// the CORVANTH environment variable, and with neither the prefix is empty. admin_find_game opens
// the list under that prefix, looks the name up and copies the directory out; once the list is
// open, both ways out close it. Failures go through admin_fail, which prints one line and returns
// the status it was given.
std::string admin_config_path(const AdminGlobals& g) {
  if (g.path_given) return g.path;
  const char* env = std::getenv("CORVANTH");
  return env != nullptr ? env : "";
}

int admin_fail(const std::string& message, int status) {
  std::cerr << kAdminTool << ": " << message << "\n";
  return status;
}

int admin_find_game(const AdminGlobals& g, AdminGame& out) {
  out.config = admin_config_path(g);
  if (out.config.size() > static_cast<std::size_t>(GAMLST_DIR_MAX)) {
    return admin_fail("configuration path longer than 71 characters: " + out.config, RC_BAD);
  }
  if (!g.game_given || g.game.empty()) return admin_fail("give the game with -game NAME", RC_BAD);
  out.name = g.game;
  int line = 0;
  int rc = gamlst_open(out.config.c_str(), &line);
  // Shown in messages. The prefix is joined as it stands, so it has to bring its own trailing
  // slash.
  const std::string list = out.config + "gamelist.data";
  switch (rc) {
    case RC_OK: break;
    case RC_IO: return admin_fail("cannot read the game list " + list, RC_IO);
    case RC_BAD: return admin_fail(list + ":" + std::to_string(line) + ": bad line", RC_BAD);
    case RC_NONE:
      return admin_fail(list + ":" + std::to_string(line) +
                            ": the detail file of this game cannot be read (corvanth-admin check, "
                            "without -game, names the cause)",
                        RC_NONE);
    default: return admin_fail("cannot read the game list " + list, rc);
  }
  if (gamlst_find(out.name.c_str()) != RC_OK) {
    gamlst_close();
    return admin_fail("no game named \"" + out.name + "\" in " + list, RC_NONE);
  }
  char dir[GAMLST_DIR_MAX + 1];
  gamlst_get_dir(dir);
  gamlst_close();
  out.dir = dir;
  return RC_OK;
}
