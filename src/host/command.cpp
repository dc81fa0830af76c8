// The command line parser.
#include "host/command.h"

#include <cstdlib>
#include <cstring>

#include "util/name.h"

int command_parse(char* path, const char* extra[10], int argc, const char* const* argv) {
  // The value that counts in the end: the environment's, then each -path's.
  const char* chosen = std::getenv("CORVANTH");
  int code = CMD_NONE;
  int kept = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (code == CMD_NONE && ascii_iequal(arg, "create")) {
      code = CMD_CREATE;
    } else if (code == CMD_NONE && ascii_iequal(arg, "turn")) {
      code = CMD_TURN;
    } else if (std::strcmp(arg, "?") == 0) {
      code = CMD_HELP;
    } else if (ascii_iequal(arg, "-path")) {
      if (i + 1 < argc) {
        chosen = argv[++i];
      } else {
        code = CMD_ERROR;
      }
    } else if (kept < COMMAND_EXTRA_SLOTS) {
      extra[kept++] = arg;
    } else {
      code = CMD_ERROR;
    }
  }
  for (int i = kept; i < COMMAND_EXTRA_SLOTS; ++i) extra[i] = nullptr;

  path[0] = '\0';
  if (chosen != nullptr) {
    std::size_t length = std::strlen(chosen);
    // A shortened path would name another directory.
    if (length >= static_cast<std::size_t>(COMMAND_PATH_SIZE)) return CMD_BAD_PATH;
    std::memcpy(path, chosen, length + 1);
  }
  return code;
}
