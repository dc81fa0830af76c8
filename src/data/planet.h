// The planet table of a game: one record per planet of the galaxy, keyed by
// its name (letter case of A to Z ignored), in planet.data and planet.index.
#pragma once

#include <cstdint>

#include "data/order.h"
#include "util/file.h"
#include "util/location.h"

struct planet {
  uint8_t flags;        // bit 0: deleted
  char name[16];        // the key
  char owner[16];       // owning empire's name; empty: unowned
  location loc;         // coordinates
  int16_t production;   // ships built each turn
  int32_t ships;        // ships stationed here
  uint8_t claimed;      // bit 0: given as a home planet or targeted by a fleet
  uint8_t stored;       // 1 once read from or written to the data file
  int32_t file_offset;  // where it was last read or written; 0: never
  char saved_name[16];  // the key as it was then
  // One more than the place of its index entry, where the read knew it (a
  // hint its update checks before it looks the entry up); 0: not known.
  int32_t index_place;
};

int planet_open(const char* dir);
int planet_create(const char* dir);
int planet_close();
int planet_pack(const char* dir);
// True when the open pair is sound: its index strictly ascending and
// matching the data file entry for record (see RecordFile::consistent).
[[nodiscard]] bool planet_consistent();
// When the open pair is sound, calls visit(record, context) for every planet
// in key order and returns true, leaving the walks where they were; false
// when it is not (nothing visited) or when a record cannot be read (those
// before it visited).
// The number of entries of the open index (one per planet in a sound pair).
long planet_count();
[[nodiscard]] bool planet_each_if_sound(void (*visit)(const planet* record, void* context),
                                  void* context);
// planet_each_if_sound with the planets in the order of the data file, each
// with `place`, the number of its entry in key order (0 for the first): the
// same planets at the same places, read from start to end.
[[nodiscard]] bool planet_each_placed_if_sound(
    void (*visit)(const planet* record, long place, void* context), void* context);

planet* planet_new();
void planet_free(planet* p);
planet* planet_clear(planet* p);

int planet_write(planet* p);
// planet_write of a planet never stored, whose name the caller knows no
// stored planet has in any letter case (nor any planet given here before):
// its entry takes its place in the index without a search.
int planet_write_new(planet* p);
// Room for `n` more planets of planet_write_new; false when there is no memory.
[[nodiscard]] bool planet_expect_new(long n);
// Says that planet.data, open and new, is only added to from here on and
// synced once complete: its records go on their way to the disk as they fill.
void planet_will_sync();
int planet_first(planet* p, int order);
int planet_next(planet* p, int order);
int planet_prev(planet* p, int order);
int planet_last(planet* p, int order);
// planet_first in FILE_ORDER, begun at the record at `offset` (where a record
// was read before) instead of the first record.  `place`, when not -1, is
// where its index entry is likely to stand (a walk in key order met it
// there): a write of the record then tries that place first.
int planet_first_from(planet* p, long offset, long place = -1);
int planet_find(planet* p, const char* name);
int planet_delete(planet* p);
int planet_deleted(const planet* p);

void planet_set_name(planet* p, const char* name);
void planet_get_name(char* out, const planet* p);
void planet_set_owner(planet* p, const char* name);
void planet_get_owner(char* out, const planet* p);
location planet_set_location(planet* p, location loc);
location planet_get_location(const planet* p);
// Stores the low 16 bits; returns them as a signed number.
int16_t planet_set_production(planet* p, int32_t production);
int16_t planet_get_production(const planet* p);
int32_t planet_set_ships(planet* p, int32_t ships);
int32_t planet_get_ships(const planet* p);
// Stores bit 0 of the value; both return 0 when clear and -1 when set.
int planet_set_claimed(planet* p, int claimed);
int planet_get_claimed(const planet* p);
