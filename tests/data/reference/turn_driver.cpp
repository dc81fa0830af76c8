// Plays one turn of a game with the random generator seeded as told:
//   turn_driver <configuration path> <game name> <seed>
// Built twice, once on the program's modules and once with the reference
// record files behind its tables, so that a test can play the same game
// through both and compare every file and every console line.
#include <cstdio>
#include <cstdlib>

#include "host/drivers.h"
#include "services/log.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: turn_driver <path> <game> <seed>\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const char* extra[10] = {"-game", argv[2]};
  int rc =
      turn_run_seeded(argv[1], extra, static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  log_close();
  return rc;
}
