// The planet table: its record layout, the indexed record operations and the
// accessors with their conversions.
#include "data/planet.h"

#include <new>

#include "data/table_file.h"
#include "data/record_layouts.h"

namespace {

// The functions below share this one table object, so its open file pair and its walk positions
// are common to all callers: a step made by one moves the cursor another continues from. The
// setters and getters work only on the record in memory, and a changed field reaches the file when
// the record is next written.
TableFile<PlanetTable> g_planets;

}  // namespace

int planet_open(const char* dir) {
  return g_planets.open(dir);
}
int planet_create(const char* dir) {
  return g_planets.create(dir);
}
int planet_close() {
  return g_planets.close();
}
int planet_pack(const char* dir) {
  return g_planets.pack(dir);
}
bool planet_consistent() {
  return g_planets.consistent();
}
long planet_count() {
  return g_planets.size();
}
bool planet_each_if_sound(void (*visit)(const planet* record, void* context), void* context) {
  return g_planets.each_if_sound([visit, context](const planet& r) { visit(&r, context); });
}
bool planet_each_placed_if_sound(void (*visit)(const planet* record, long place, void* context),
                                 void* context) {
  return g_planets.each_placed_if_sound(
      [visit, context](const planet& r, long place) { visit(&r, place, context); });
}

// Gives null when memory runs out instead of throwing. The record starts zeroed, so stored is 0
// and its first write is an insert.
planet* planet_new() {
  return new (std::nothrow) planet{};
}
void planet_free(planet* p) {
  delete p;
}
// Also wipes stored, file_offset and saved_name, so the object loses its tie to any record it was
// read from.
planet* planet_clear(planet* p) {
  *p = planet{};
  return p;
}

int planet_write(planet* p) {
  return g_planets.write(p);
}
int planet_write_new(planet* p) {
  // insert_new does not look for an existing key, so a record already stored must go through
  // update or it would get a second entry.
  return p->stored != 0 ? g_planets.update(p) : g_planets.insert_new(p);
}
bool planet_expect_new(long n) {
  return g_planets.expect_new(n);
}
void planet_will_sync() {
  g_planets.will_sync();
}
int planet_first(planet* p, int order) {
  return g_planets.first(p, order);
}
int planet_next(planet* p, int order) {
  return g_planets.next(p, order);
}
int planet_prev(planet* p, int order) {
  return g_planets.prev(p, order);
}
int planet_last(planet* p, int order) {
  return g_planets.last(p, order);
}
int planet_first_from(planet* p, long offset, long place) {
  return g_planets.first_from(p, offset, place);
}
int planet_find(planet* p, const char* name) {
  return g_planets.find(p, NameKey::of_text(name));
}
int planet_delete(planet* p) {
  return g_planets.remove(p);
}
int planet_deleted(const planet* p) {
  return g_planets.deleted(p);
}

// Leaves saved_name alone: an update needs the old key to find the index entry before it can rekey
// it.
void planet_set_name(planet* p, const char* name) {
  name_set(p->name, name);
}
void planet_get_name(char* out, const planet* p) {
  name_get(out, p->name);
}
void planet_set_owner(planet* p, const char* name) {
  name_set(p->owner, name);
}
void planet_get_owner(char* out, const planet* p) {
  name_get(out, p->owner);
}

location planet_set_location(planet* p, location loc) {
  return p->loc = loc;
}
location planet_get_location(const planet* p) {
  return p->loc;
}

int16_t planet_set_production(planet* p, int32_t production) {
  // Wraps modulo 65536: 70000 is stored as 4464, and 40000 as -25536.
  return p->production = static_cast<int16_t>(static_cast<uint16_t>(production));
}
int16_t planet_get_production(const planet* p) {
  return p->production;
}

int32_t planet_set_ships(planet* p, int32_t ships) {
  return p->ships = ships;
}
int32_t planet_get_ships(const planet* p) {
  return p->ships;
}

int planet_set_claimed(planet* p, int claimed) {
  // Only the lowest bit counts, so 2 stores 0 while -1 stores 1; a value returned by the getter
  // can therefore be passed back unchanged.
  p->claimed = static_cast<uint8_t>(claimed & 1);
  return planet_get_claimed(p);
}
int planet_get_claimed(const planet* p) {
  return (p->claimed & 1) != 0 ? -1 : 0;
}
