// The additive feedback generator.  In the C library's terms the state is a
// ring of 31 words with two places three words apart, and each draw adds the
// word at the rear place to the word at the front place, gives that sum
// without its lowest bit and moves both places on.  Here the ring is kept
// from the front place on, so that 31 draws are one pass over the array:
// word j gains word j - 3, the three first ones the last three words (the
// newest of the pass before).
#include "util/random.h"

#include <cstdint>

namespace {

constexpr int kWords = 31;
constexpr int kSeparation = 3;
constexpr int kWarmUpPasses = 10;

struct Sequence {
  uint32_t word[kWords];  // word[0] is at the front place

  // One pass: the next 31 values, each as its word without the lowest bit.
  template <class Out>
  constexpr void pass(Out out) {
    for (int j = 0; j < kSeparation; ++j) {
      word[j] += word[j + kWords - kSeparation];
      out(j, word[j] >> 1);
    }
    for (int j = kSeparation; j < kWords; ++j) {
      word[j] += word[j - kSeparation];
      out(j, word[j] >> 1);
    }
  }

  constexpr void seed(unsigned seed) {
    if (seed == 0) seed = 1;
    // The seed is taken as a signed 32-bit word; the multiplier sequence
    // 16807 * word mod (2^31 - 1) is worked out without overflow (Schrage).
    uint32_t ring[kWords] = {};
    int32_t w = static_cast<int32_t>(seed);
    ring[0] = static_cast<uint32_t>(w);
    for (int i = 1; i < kWords; ++i) {
      int64_t hi = w / 127773;
      int64_t lo = w % 127773;
      w = static_cast<int32_t>(16807 * lo - 2836 * hi);
      if (w < 0) w += 2147483647;
      ring[i] = static_cast<uint32_t>(w);
    }
    // The front place starts at word 3 of the ring, the rear at word 0.
    for (int j = 0; j < kWords; ++j) word[j] = ring[(kSeparation + j) % kWords];
    for (int i = 0; i < kWarmUpPasses; ++i) pass([](int, uint32_t) {});
  }
};

constexpr Sequence make_sequence(unsigned seed) {
  Sequence s{};
  s.seed(seed);
  return s;
}

constinit Sequence g_sequence = make_sequence(1);

}  // namespace

namespace random_detail {

constinit Drawn g_drawn{};

void refill() {
  static_assert(Drawn::kMost % kWords == 0);
  for (int p = 0; p < Drawn::kMost / kWords; ++p) {
    long* out = g_drawn.values + p * kWords;
    g_sequence.pass([out](int j, uint32_t v) { out[j] = static_cast<long>(v); });
  }
  g_drawn.next = 0;
  g_drawn.count = Drawn::kMost;
}

}  // namespace random_detail

void random_seed(unsigned seed) {
  g_sequence.seed(seed);
  random_detail::g_drawn.next = 0;
  random_detail::g_drawn.count = 0;
}
