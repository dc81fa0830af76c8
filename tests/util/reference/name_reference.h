// The key order of names as first written, a byte loop, kept as the reference
// that the word-wise order of the program is compared with.
#pragma once

#include <cstddef>

#include "util/name.h"

inline int reference_name_compare(const char* a, const char* b) {
  auto fold = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
  };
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
