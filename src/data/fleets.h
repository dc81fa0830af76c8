// The fleet table of a game: one record per fleet in flight, keyed by its
// signed 32-bit number, in fleets.data and fleets.index.
#pragma once

#include <cstdint>

#include "data/order.h"
#include "util/file.h"

struct fleet {
  uint8_t flags;         // bit 0: deleted (arrived, or its empire resigned)
  int32_t number;        // the key
  char owner[16];        // owning empire's name
  char origin[16];       // planet the fleet left
  char destination[16];  // planet it is heading for
  int32_t ships;         // ships in the fleet
  int32_t distance;      // still to travel; only the low 16 bits are stored
  uint8_t stored;        // 1 once read from or written to the data file
  int32_t file_offset;   // where it was last read or written; 0: never
  int32_t saved_number;  // the key as it was then
};

int fleets_open(const char* dir);
int fleets_create(const char* dir);
int fleets_close();
int fleets_pack(const char* dir);
// True when the open pair is sound: its index strictly ascending and
// matching the data file entry for record (see RecordFile::consistent).
[[nodiscard]] bool fleets_consistent();
// When the open pair is sound, calls visit(record, context) for every fleet
// in key order and returns true, leaving the walks where they were; false
// when it is not (nothing visited) or when a record cannot be read (those
// before it visited).
[[nodiscard]] bool fleets_each_if_sound(void (*visit)(const fleet* record, void* context),
                                  void* context);

fleet* fleets_new();
void fleets_free(fleet* f);
fleet* fleets_clear(fleet* f);

int fleets_write(fleet* f);
int fleets_first(fleet* f, int order);
int fleets_next(fleet* f, int order);
int fleets_prev(fleet* f, int order);
int fleets_last(fleet* f, int order);
int fleets_find(fleet* f, int32_t number);
int fleets_delete(fleet* f);
int fleets_deleted(const fleet* f);

int32_t fleets_set_number(fleet* f, int32_t number);
int32_t fleets_get_number(const fleet* f);
void fleets_set_owner(fleet* f, const char* name);
void fleets_get_owner(char* out, const fleet* f);
void fleets_set_origin(fleet* f, const char* name);
void fleets_get_origin(char* out, const fleet* f);
void fleets_set_destination(fleet* f, const char* name);
void fleets_get_destination(char* out, const fleet* f);
int32_t fleets_set_ships(fleet* f, int32_t ships);
int32_t fleets_get_ships(const fleet* f);
// Keeps all 32 bits in memory; a record read back holds 0 to 65535.
int32_t fleets_set_distance(fleet* f, int32_t distance);
int32_t fleets_get_distance(const fleet* f);
