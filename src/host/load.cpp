// The load sequence and the switch reading shared by the create and turn commands.
#include "host/load.h"

#include <cstring>

#include "services/config.h"
#include "services/detail.h"
#include "services/gamlst.h"
#include "services/log.h"
#include "services/msg.h"
#include "util/name.h"
#include "util/result.h"

namespace {

constexpr int kSlots = 10;

int game_args(char* name, const char* const extra[kSlots]) {
  // Cleared first, so a command line without the switch still returns RC_OK, with an empty name.
  name[0] = '\0';
  // Slots are read in pairs: i takes only 0, 2, 4, 6 and 8, so the name slot i + 1 is at most 9,
  // and the first null switch slot ends the scan.
  for (int i = 0; i < kSlots && extra[i] != nullptr; i += 2) {
    // Only "-game" in lower case is a switch, and its name needs a slot of its own.
    if (std::strcmp(extra[i], "-game") != 0 || i == kSlots - 1 || extra[i + 1] == nullptr) {
      msg_command_error();
      return RC_BAD;
    }
    name_set(name, extra[i + 1]);
  }
  return RC_OK;
}

}  // namespace

int create_args(char* name, const char* const extra[10]) { return game_args(name, extra); }
int turn_args(char* name, const char* const extra[10]) { return game_args(name, extra); }

int game_load(char* game_dir, detail** out, const char* path, const char* game, int (*heading)()) {
  int line = 0;
  // Configuration problems are reported before log_start runs, because the log file's name comes
  // from the configuration itself.
  config_init(path);
  int rc = config_read(path, &line);
  if (rc == RC_IO) {
    msg_config_unreadable(path);
    return rc;
  }
  if (rc == RC_BAD) {
    msg_config_bad_command(line, path);
    return rc;
  }
  if (rc != RC_OK) {
    msg_bad_return(rc, "config_read");
    return rc;
  }

  char logfile[128];
  config_get_logfile(logfile);
  // Any failure code of log_start is returned as RC_IO.
  if (log_start(logfile, 0xFFFF) != RC_OK) {
    msg_log_failed(logfile);
    return RC_IO;
  }
  heading();
  msg_config_read(path);

  rc = gamlst_open(path, &line);
  switch (rc) {
    case RC_OK: msg_gamelist_read(path); break;
    case RC_NONE: msg_gamelist_bad_detail(line, path); return rc;
    case RC_IO: msg_gamelist_unreadable(path); return rc;
    case RC_BAD: msg_gamelist_bad_line(line, path); return rc;
    default: msg_bad_return(rc, "gamlst_open"); return rc;
  }

  // The lookup must come before gamlst_get_dir, which is given no name and relies on the game
  // found here.
  rc = gamlst_find(game);
  if (rc != RC_OK) {
    msg_game_not_found(game);
    gamlst_close();
    return rc;
  }
  gamlst_get_dir(game_dir);

  rc = detail_open(out, game_dir);
  switch (rc) {
    // Success returns from inside the switch to skip the gamlst_close below; the failure cases
    // break to reach it, and rc keeps detail_open's code.
    case RC_OK: msg_detail_read(game_dir); return rc;
    case RC_IO: msg_detail_unreadable(game_dir); break;
    case RC_NOMEM: msg_out_of_memory("loading detail file"); break;
    case RC_BAD: msg_detail_bad_command(game_dir); break;
    default: msg_bad_return(rc, "detail_open"); break;
  }
  gamlst_close();
  return rc;
}

int create_load(char* game_dir, detail** out, const char* path, const char* game) {
  return game_load(game_dir, out, path, game, msg_create_module);
}
