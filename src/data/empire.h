// The empire table of a game: one record per empire that joined, keyed by its
// name (letter case of A to Z ignored), in empire.data and empire.index.
#pragma once

#include <cstdint>

#include "data/order.h"
#include "util/file.h"

struct empire {
  uint8_t flags;        // bit 0: deleted (the empire resigned)
  char name[16];        // the key
  char homeworld[16];   // name of the empire's home planet
  uint8_t stored;       // 1 once read from or written to the data file
  int32_t file_offset;  // where it was last read or written; 0: never
  char saved_name[16];  // the key as it was then
};

int empire_open(const char* dir);
int empire_create(const char* dir);
int empire_close();
int empire_pack(const char* dir);
// True when the open pair is sound: its index strictly ascending and
// matching the data file entry for record (see RecordFile::consistent).
[[nodiscard]] bool empire_consistent();

empire* empire_new();
void empire_free(empire* e);
empire* empire_clear(empire* e);

int empire_write(empire* e);
int empire_first(empire* e, int order);
int empire_next(empire* e, int order);
int empire_prev(empire* e, int order);
int empire_last(empire* e, int order);
int empire_find(empire* e, const char* name);
int empire_delete(empire* e);
int empire_deleted(const empire* e);

void empire_set_name(empire* e, const char* name);
void empire_get_name(char* out, const empire* e);
void empire_set_homeworld(empire* e, const char* name);
void empire_get_homeworld(char* out, const empire* e);
