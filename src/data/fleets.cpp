// The fleet table: its record layout, the indexed record operations, the
// accessors, and the remembered greatest number that lets fleets numbered in
// ascending order be inserted without a sort pass.
#include "data/fleets.h"

#include <new>

#include "data/table_file.h"
#include "data/record_layouts.h"

namespace {

TableFile<FleetTable> g_fleets;

// The greatest number known to stand last in the index; 0 while unknown.
// Opening a pair forgets it, as does an update that raises a number above it.
int32_t fleets_last_number = 0;

}  // namespace

int fleets_open(const char* dir) {
  fleets_last_number = 0;
  return g_fleets.open(dir);
}
int fleets_create(const char* dir) {
  return g_fleets.create(dir);
}
int fleets_close() {
  return g_fleets.close();
}
int fleets_pack(const char* dir) {
  return g_fleets.pack(dir);
}
bool fleets_consistent() {
  return g_fleets.consistent();
}
bool fleets_each_if_sound(void (*visit)(const fleet* record, void* context), void* context) {
  return g_fleets.each_if_sound([visit, context](const fleet& r) { visit(&r, context); });
}

fleet* fleets_new() {
  return new (std::nothrow) fleet{};
}
void fleets_free(fleet* f) {
  delete f;
}
fleet* fleets_clear(fleet* f) {
  *f = fleet{};
  return f;
}

int fleets_write(fleet* f) {
  const int32_t number = f->number;
  if (f->stored != 0) {
    const int32_t was = f->saved_number;
    int rc = g_fleets.update(f);
    if (number != was && number > fleets_last_number) fleets_last_number = 0;
    return rc;
  }
  // A number above the greatest one lands in its place at the end of the index.
  const bool greatest = fleets_last_number != 0 && fleets_last_number < number;
  int rc = g_fleets.insert(f, !greatest);
  if (rc != RC_OK) return rc;
  if (greatest) {
    fleets_last_number = number;
  } else if (fleets_last_number == 0) {
    NumberKey last;
    if (g_fleets.last_key(&last)) fleets_last_number = last.value;
  }
  return RC_OK;
}

int fleets_first(fleet* f, int order) {
  return g_fleets.first(f, order);
}
int fleets_next(fleet* f, int order) {
  return g_fleets.next(f, order);
}
int fleets_prev(fleet* f, int order) {
  return g_fleets.prev(f, order);
}
int fleets_last(fleet* f, int order) {
  return g_fleets.last(f, order);
}
int fleets_find(fleet* f, int32_t number) {
  return g_fleets.find(f, NumberKey{number});
}
int fleets_delete(fleet* f) {
  return g_fleets.remove(f);
}
int fleets_deleted(const fleet* f) {
  return g_fleets.deleted(f);
}

int32_t fleets_set_number(fleet* f, int32_t number) {
  return f->number = number;
}
int32_t fleets_get_number(const fleet* f) {
  return f->number;
}
void fleets_set_owner(fleet* f, const char* name) {
  name_set(f->owner, name);
}
void fleets_get_owner(char* out, const fleet* f) {
  name_get(out, f->owner);
}
void fleets_set_origin(fleet* f, const char* name) {
  name_set(f->origin, name);
}
void fleets_get_origin(char* out, const fleet* f) {
  name_get(out, f->origin);
}
void fleets_set_destination(fleet* f, const char* name) {
  name_set(f->destination, name);
}
void fleets_get_destination(char* out, const fleet* f) {
  name_get(out, f->destination);
}
int32_t fleets_set_ships(fleet* f, int32_t ships) {
  return f->ships = ships;
}
int32_t fleets_get_ships(const fleet* f) {
  return f->ships;
}
int32_t fleets_set_distance(fleet* f, int32_t distance) {
  return f->distance = distance;
}
int32_t fleets_get_distance(const fleet* f) {
  return f->distance;
}
