// The host's random numbers: the additive feedback generator of a 31-word
// state, seeded through the 16807 multiplier sequence and warmed up by 310
// draws.  It gives exactly the values the C library's srandom()/random() give
// on glibc, so a game seeded with the same value plays the same on every
// platform, and without the lock the C library takes for every draw.
//
// One sequence serves the whole program (the host runs one command at a time
// on one thread); until random_seed is called it runs as if seeded with 1.
#pragma once

namespace random_detail {

// The next values of the sequence, made some at a time.
struct Drawn {
  static constexpr int kMost = 62;
  long values[kMost];
  int next;   // the one random_next gives next
  int count;  // how many are made
};
extern constinit Drawn g_drawn;

// Makes the next values of the sequence into g_drawn, from its first slot.
void refill();

}  // namespace random_detail

// Starts the sequence anew from `seed` (0 counts as 1).
void random_seed(unsigned seed);

// The next value of the sequence, 0 to 2^31 - 1.
inline long random_next() {
  random_detail::Drawn& d = random_detail::g_drawn;
  if (d.next == d.count) random_detail::refill();
  return d.values[d.next++];
}
