// The reference host's random sequence: the C library's srandom()/random()
// themselves, one value at a time, so that the whole-game comparison shows
// the host's own generator gives the same games.
#include <cstdlib>

#include "util/random.h"

namespace random_detail {

constinit Drawn g_drawn{};

void refill() {
  g_drawn.values[0] = ::random();
  g_drawn.next = 0;
  g_drawn.count = 1;
}

}  // namespace random_detail

void random_seed(unsigned seed) {
  ::srandom(seed);
  random_detail::g_drawn.next = 0;
  random_detail::g_drawn.count = 0;
}
