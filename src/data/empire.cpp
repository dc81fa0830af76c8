// The empire table: its record layout and the indexed record operations.
#include "data/empire.h"

#include <new>

#include "data/table_file.h"
#include "data/record_layouts.h"

namespace {

// Gives the game one empire table, held in a single object that every call here shares, so callers
// pass no handle. A caller gets a record from empire_new, fills it through the setters or a
// lookup, and hands it to empire_write.
TableFile<EmpireTable> g_empires;

}  // namespace

int empire_open(const char* dir) {
  return g_empires.open(dir);
}
int empire_create(const char* dir) {
  return g_empires.create(dir);
}
int empire_close() {
  return g_empires.close();
}
int empire_pack(const char* dir) {
  return g_empires.pack(dir);
}
bool empire_consistent() {
  return g_empires.consistent();
}

// Null when memory runs out; otherwise all fields are zero, so `stored` marks it as not yet in the
// file.
empire* empire_new() {
  return new (std::nothrow) empire{};
}
void empire_free(empire* e) {
  delete e;
}
// Also wipes stored, file_offset and saved_name, cutting the record's tie to its place in the
// file.
empire* empire_clear(empire* e) {
  *e = empire{};
  return e;
}

int empire_write(empire* e) {
  return g_empires.write(e);
}
int empire_first(empire* e, int order) {
  return g_empires.first(e, order);
}
int empire_next(empire* e, int order) {
  return g_empires.next(e, order);
}
int empire_prev(empire* e, int order) {
  return g_empires.prev(e, order);
}
int empire_last(empire* e, int order) {
  return g_empires.last(e, order);
}
int empire_find(empire* e, const char* name) {
  return g_empires.find(e, NameKey::of_text(name));
}
int empire_delete(empire* e) {
  return g_empires.remove(e);
}
int empire_deleted(const empire* e) {
  return g_empires.deleted(e);
}

// Changes the key in memory only; saved_name keeps the earlier key.
void empire_set_name(empire* e, const char* name) {
  name_set(e->name, name);
}
void empire_get_name(char* out, const empire* e) {
  name_get(out, e->name);
}
void empire_set_homeworld(empire* e, const char* name) {
  name_set(e->homeworld, name);
}
void empire_get_homeworld(char* out, const empire* e) {
  name_get(out, e->homeworld);
}
