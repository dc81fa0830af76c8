// The reference host's random sequence: the C library's srandom()/random()
// themselves, so that the whole-game comparison shows the host's own
// generator gives the same games.
#include <cstdlib>

#include "util/random.h"

void random_seed(unsigned seed) {
  ::srandom(seed);
}

long random_next() {
  return ::random();
}
