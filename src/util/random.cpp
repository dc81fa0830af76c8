// The additive feedback generator: state[f] += state[r] with the two places
// three words apart in a ring of 31, each value the sum without its lowest
// bit.
#include "util/random.h"

#include <cstdint>

namespace {

constexpr int kWords = 31;
constexpr int kSeparation = 3;
constexpr int kWarmUp = 10 * kWords;

struct Sequence {
  uint32_t state[kWords];
  int front;
  int rear;

  constexpr uint32_t next() {
    uint32_t value = state[front] += state[rear];
    if (++front == kWords) front = 0;
    if (++rear == kWords) rear = 0;
    return value >> 1;
  }

  constexpr void seed(unsigned seed) {
    if (seed == 0) seed = 1;
    // The seed is taken as a signed 32-bit word; the multiplier sequence
    // 16807 * word mod (2^31 - 1) is worked out without overflow (Schrage).
    int32_t word = static_cast<int32_t>(seed);
    state[0] = static_cast<uint32_t>(word);
    for (int i = 1; i < kWords; ++i) {
      int64_t hi = word / 127773;
      int64_t lo = word % 127773;
      word = static_cast<int32_t>(16807 * lo - 2836 * hi);
      if (word < 0) word += 2147483647;
      state[i] = static_cast<uint32_t>(word);
    }
    front = kSeparation;
    rear = 0;
    for (int i = 0; i < kWarmUp; ++i) next();
  }
};

constexpr Sequence make_sequence(unsigned seed) {
  Sequence s{};
  s.seed(seed);
  return s;
}

constinit Sequence g_sequence = make_sequence(1);

}  // namespace

void random_seed(unsigned seed) {
  g_sequence.seed(seed);
}

long random_next() {
  return static_cast<long>(g_sequence.next());
}
