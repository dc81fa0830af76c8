// Names in 16-byte fields: copying, ending and the two comparisons.
#include "util/name.h"

#include "util/name_order.h"

#include <cstdint>
#include <cstring>

namespace {

unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

// Each byte is stored as it is read, the zero byte too, which ends the copy
// (the loop, unrolled, needs no count of its own).  A byte is read before
// the byte of the same place is written, as the plain loop did.
void name_set(char* field, const char* text) {
#pragma GCC unroll 16
  for (std::size_t n = 0; n < NAME_CHARS; ++n) {
    char c = text[n];
    field[n] = c;
    if (c == '\0') return;
  }
  field[NAME_CHARS] = '\0';
}

void name_get(char* out, const char* field) {
  std::memcpy(out, field, NAME_SIZE);
  name_terminate(out);
}

void name_terminate(char* field) {
  if (!name_holds_zero(field)) field[NAME_CHARS] = '\0';
}

std::size_t name_length(const char* field) {
  const void* zero = std::memchr(field, '\0', NAME_SIZE);
  return zero == nullptr ? NAME_SIZE : static_cast<std::size_t>(static_cast<const char*>(zero) - field);
}

// A byte loop that stops at the zero byte: callers pass strings shorter than
// a field too.  (name_order gives the same order for whole fields.)
int name_compare(const char* a, const char* b) {
  for (std::size_t i = 0; i < NAME_SIZE; ++i) {
    auto ra = static_cast<unsigned char>(a[i]);
    auto rb = static_cast<unsigned char>(b[i]);
    // Equal bytes fold alike; only a zero byte ends the comparison then.
    if (ra == rb) {
      if (ra == '\0') return 0;
      continue;
    }
    unsigned char ca = fold(ra);
    unsigned char cb = fold(rb);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

bool name_equal(const char* a, const char* b) {
  for (std::size_t i = 0; i < NAME_SIZE; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

bool ascii_iequal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = fold(static_cast<unsigned char>(*a));
    unsigned char cb = fold(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
}
