// A planet's location: two signed 16-bit coordinates.  Where a location
// travels as one 32-bit value, x is the low half and y the high half.
#pragma once

#include <cstdint>

struct location {
  int16_t x = 0;
  int16_t y = 0;
};

inline bool operator==(location a, location b) { return a.x == b.x && a.y == b.y; }

inline uint32_t location_pack(location l) {
  return static_cast<uint32_t>(static_cast<uint16_t>(l.x)) |
         (static_cast<uint32_t>(static_cast<uint16_t>(l.y)) << 16);
}

inline location location_unpack(uint32_t v) {
  return location{static_cast<int16_t>(static_cast<uint16_t>(v)),
                  static_cast<int16_t>(static_cast<uint16_t>(v >> 16))};
}
