// A game's parameters, read and checked from the game directory's detail.data.
#pragma once

#include <cstdint>

// The record detail_open hands out: name, planet count, map bounds, fleet
// travel rules and the four phase switches (1 on, 0 off).
struct detail {
  char name[16];
  int32_t planets, xmin, xmax, ymin, ymax, maxdist, speed, movement_phase, production_phase,
      victory_phase, orders_phase;
};

// Reads dir + "detail.data" into a new record.  Returns 0 and sets *out; 3 when
// the file cannot be opened; 9 when there is no memory; 10 at a bad command or
// when the values break the record's rules (a name, planets, maxdist and speed
// not 0, each lower bound below its upper bound).  On failure *out is left as
// it was and nothing stays allocated.
int detail_open(detail** out, const char* dir);

// Why a detail file was refused: the line of its bad command (counting every
// line of the file from 1), or 0 and the rule its values break.
enum DetailFault : int {
  DETAIL_BAD_COMMAND = 1,  // the line `line` is no command
  DETAIL_NO_NAME,          // no name, or an empty one
  DETAIL_NO_PLANETS,       // planets is 0
  DETAIL_X_BOUNDS,         // xmin is not below xmax
  DETAIL_Y_BOUNDS,         // ymin is not below ymax
  DETAIL_NO_MAXDIST,       // maxdist is 0
  DETAIL_NO_SPEED,         // speed is 0
};
struct detail_fault {
  int fault = 0;
  int line = 0;
};

// detail_open that also says, on result 10, why the file was refused.
int detail_open_why(detail** out, const char* dir, detail_fault* why);

// Frees a record from detail_open (null allowed).
void detail_close(detail* d);

// Copies the name into out (16 bytes).
void detail_get_name(char* out, const detail* d);
int32_t detail_get_planets(const detail* d);
int32_t detail_get_xmin(const detail* d);
int32_t detail_get_xmax(const detail* d);
int32_t detail_get_ymin(const detail* d);
int32_t detail_get_ymax(const detail* d);
int32_t detail_get_maxdist(const detail* d);
int32_t detail_get_speed(const detail* d);
int32_t detail_get_movement_phase(const detail* d);
int32_t detail_get_production_phase(const detail* d);
int32_t detail_get_victory_phase(const detail* d);
int32_t detail_get_orders_phase(const detail* d);
