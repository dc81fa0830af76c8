// The key order of name fields as numbers, and the test for a field's zero
// byte, inline for the tables' keys.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "util/name.h"

// The key order of a field as two numbers: its bytes up to the first zero byte
// with 'A'-'Z' folded to 'a'-'z', zero from there on, read as two big-endian
// 64-bit words.  Comparing (hi, lo) of two fields as unsigned numbers orders
// them exactly as name_compare does: no byte other than zero folds to zero,
// so a name that ends first is the smaller one either way.
struct NameOrder {
  uint64_t hi = 0;
  uint64_t lo = 0;
  friend bool operator==(const NameOrder&, const NameOrder&) = default;
};
inline int name_order_compare(const NameOrder& a, const NameOrder& b) {
  if (a.hi != b.hi) return a.hi < b.hi ? -1 : 1;
  if (a.lo != b.lo) return a.lo < b.lo ? -1 : 1;
  return 0;
}

namespace name_detail {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kTops = 0x8080808080808080ULL;

// Eight bytes of a field with byte 0 lowest, folded, and whether they hold
// the zero byte (then the bytes from it on are cleared).
inline uint64_t fold_word(const char* p, bool* ended) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  // Per byte, on its low seven bits: the top bit of h + 0x3F is set from 'A'
  // on, that of h + 0x25 above 'Z'; no sum carries into the next byte.
  uint64_t h = w & ~kTops;
  uint64_t upper = (h + 0x3F * kOnes) & ~(h + 0x25 * kOnes) & ~w & kTops;
  // The lowest byte flagged here is the first zero byte (flags above it may be wrong).
  uint64_t zero = (w - kOnes) & ~w & kTops;
  w |= upper >> 2;
  *ended = zero != 0;
  if (zero != 0) w &= ((zero & (~zero + 1)) - 1) >> 7;
  return __builtin_bswap64(w);
}

}  // namespace name_detail

// True when the 16 bytes of the field hold a zero byte: a word's zero byte
// is the one place where subtracting one from each byte borrows into a byte
// whose top bit was clear.
inline bool name_holds_zero(const char* field) {
  static_assert(NAME_SIZE == 16);
  using name_detail::kOnes;
  using name_detail::kTops;
  uint64_t a;
  uint64_t b;
  std::memcpy(&a, field, 8);
  std::memcpy(&b, field + 8, 8);
  return ((((a - kOnes) & ~a) | ((b - kOnes) & ~b)) & kTops) != 0;
}

inline NameOrder name_order(const char* field) {
  static_assert(NAME_SIZE == 16);
  NameOrder o;
  bool ended = false;
  o.hi = name_detail::fold_word(field, &ended);
  if (!ended) o.lo = name_detail::fold_word(field + 8, &ended);
  return o;
}

