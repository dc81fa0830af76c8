// Entry point of the corvanth program: banner, command line, run lock, the
// command, and the exit status.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "host/command.h"
#include "host/drivers.h"
#include "host/lock.h"
#include "services/log.h"
#include "services/msg.h"
#include "util/file.h"
#include "util/io_failure.h"
#include "util/result.h"

namespace {

// The game the command line names (after "-game"), or a word for it.
const char* named_game(const char* const extra[10]) {
  for (int i = 0; i + 1 < COMMAND_EXTRA_SLOTS && extra[i] != nullptr; ++i) {
    if (std::strcmp(extra[i], "-game") == 0 && extra[i + 1] != nullptr) return extra[i + 1];
  }
  return "NAME";
}

// Runs the command under the lock of its configuration directory.
int run_locked(int code, const char* path, const char* const extra[10]) {
  io_failure_clear();
  int locked = lock_create(path);
  if (locked == RC_EXISTS && lock_left_by_dead_run(path)) {
    // Waiting would never help: only recover moves the game on.
    msg_dead_lock(path, named_game(extra));
    return RC_DEAD_LOCK;
  }
  if (locked != RC_OK) {
    if (locked == RC_EXISTS) msg_already_running();
    // A lock that cannot be made: the file, the call and the system's words.
    const std::string why = io_failure_text();
    if (locked == RC_IO && !why.empty()) msg_why_failed(why.c_str());
    return locked;  // the lock, if any, is not ours to remove
  }
  int result = RC_OK;
  // Memory that runs out where no result code can tell it (a container that
  // cannot grow) ends the command as one that found no memory, with its
  // message and status 9, not an abort.
  try {
    switch (code) {
      case CMD_CREATE:
        result = create_run(path, extra);
        break;
      case CMD_TURN:
        result = turn_run(path, extra);
        break;
      case CMD_NONE:
      case CMD_ERROR:
        msg_command_error();
        result = RC_BAD;
        break;
      default:
        msg_usage();
        result = RC_OK;
        break;
    }
  } catch (const std::bad_alloc&) {
    result = RC_NOMEM;
    // Saying so may need memory too; without it the status alone tells.
    try {
      msg_out_of_memory(code == CMD_CREATE ? "creating game" : "processing turn");
    } catch (const std::bad_alloc&) {
    }
  }
  // The run's log lines stand in the log before another run can start; the
  // lock goes in any case.
  try {
    log_flush();
  } catch (const std::bad_alloc&) {
    if (result == RC_OK) result = RC_NOMEM;
  }
  lock_remove(path);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  // Progress lines overwrite each other; they must show at once.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  msg_banner();

  char path[COMMAND_PATH_SIZE];
  const char* extra[COMMAND_EXTRA_SLOTS];
  int code = command_parse(path, extra, argc, argv);
  int result;
  if (code == CMD_BAD_PATH) {
    // No directory of ours is named, so no lock is taken or removed anywhere.
    msg_command_error();
    result = RC_BAD;
  } else {
    result = run_locked(code, path, extra);
  }
  try {
    log_stop();
  } catch (const std::bad_alloc&) {
    if (result == RC_OK) result = RC_NOMEM;
  }
  return result;
}
