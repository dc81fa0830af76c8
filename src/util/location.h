// A planet's location: two signed 16-bit coordinates.
#pragma once

#include <cstdint>

struct location {
  int16_t x = 0;
  int16_t y = 0;
};

inline bool operator==(location a, location b) { return a.x == b.x && a.y == b.y; }
