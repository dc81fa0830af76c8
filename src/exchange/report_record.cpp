// The report record: allocation, kind, list cursor and field accessors.
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "exchange/report.h"
#include "exchange/report_layout.h"
#include "util/result.h"

namespace {

bool has_list(const report* r) {
  return report_entry_fields(r->kind) != 0;
}

// The field's slot: the record's own when its kind has the field, else the
// current entry's when its kind's entries have it; an empty slot otherwise.
// Getters only read through it.
Slot access(const report* r, Field f) {
  report& rec = const_cast<report&>(*r);
  if ((report_fields(r->kind) & field_bit(f)) != 0) return report_slot(rec, f);
  if ((report_entry_fields(r->kind) & field_bit(f)) != 0 && r->current < r->entries.size()) {
    return report_entry_slot(rec.entries[r->current], f);
  }
  return {};
}

void set_name(report* r, Field f, const char* name) {
  if (char* field = access(r, f).name) name_set(field, name);
}

char* get_name(char* out, const report* r, Field f) {
  return name_out(out, access(r, f).name);
}

void set_number(report* r, Field f, int32_t v) {
  if (int32_t* field = access(r, f).number) *field = v;
}

int32_t get_number(const report* r, Field f) {
  const int32_t* field = access(r, f).number;
  return field != nullptr ? *field : -1;
}

// The storage of a freed record's list, kept empty for the list of the next
// new record (one for each thread), so that the thousands of lists of a turn
// do not each grow from nothing.  Storage of more than kKeptEntriesMax
// entries is given back.
constexpr std::size_t kKeptEntriesMax = 1024;
thread_local std::vector<report_entry> t_kept;

// Empties the list; its storage stays if it is small.
void empty_list(std::vector<report_entry>& entries) {
  if (entries.capacity() > kKeptEntriesMax) {
    entries = std::vector<report_entry>();  // gives the storage back
  } else {
    entries.clear();
  }
}

}  // namespace

report* report_new() {
  report* r = new (std::nothrow) report{};
  if (r != nullptr) r->entries.swap(t_kept);
  return r;
}

void report_free(report* r) {
  if (r == nullptr) return;
  empty_list(r->entries);
  if (r->entries.capacity() > t_kept.capacity()) r->entries.swap(t_kept);
  delete r;
}

void report_set_kind(report* r, char kind) {
  empty_list(r->entries);
  r->current = REPORT_NO_ENTRY;
  r->text.reset();
  r->kind = kind;
}

char report_get_kind(const report* r) {
  return r->kind;
}

namespace {

// Adds an entry to a list without room for it.  Out of line, so that the
// usual add, with room, is a few stores.
[[gnu::noinline]] int add_entry_growing(report* r) {
  try {
    // A list seldom stays short: room for a few entries at once saves the
    // first steps of the vector's growth.
    if (r->entries.capacity() == 0) r->entries.reserve(8);
    r->entries.emplace_back();  // all zeros
  } catch (const std::bad_alloc&) {
    r->current = REPORT_NO_ENTRY;
    return RC_NOMEM;
  }
  r->current = r->entries.size() - 1;
  return RC_OK;
}

}  // namespace

int report_add_entry(report* r) {
  if (!has_list(r)) return RC_MAGIC;
  std::vector<report_entry>& list = r->entries;
  if (list.size() == list.capacity()) return add_entry_growing(r);
  list.emplace_back();  // all zeros; with room for it, it cannot fail
  r->current = list.size() - 1;
  return RC_OK;
}

int report_add_named_entry(report* r, const char* field, location loc) {
  int rc = report_add_entry(r);
  if (rc != RC_OK) return rc;
  report_entry& e = r->entries.back();
  uint32_t fields = report_entry_fields(r->kind);
  if ((fields & field_bit(Field::kName)) != 0) std::memcpy(e.name, field, NAME_SIZE);
  if ((fields & field_bit(Field::kLocation)) != 0) e.loc = loc;
  return RC_OK;
}

int report_first_entry(report* r) {
  if (!has_list(r)) return RC_MAGIC;
  r->current = r->entries.empty() ? REPORT_NO_ENTRY : 0;
  return r->entries.empty() ? RC_NONE : RC_OK;
}

int report_next_entry(report* r) {
  if (!has_list(r)) return RC_MAGIC;
  if (r->current >= r->entries.size() || r->current + 1 >= r->entries.size()) {
    r->current = REPORT_NO_ENTRY;
    return RC_NONE;
  }
  ++r->current;
  return RC_OK;
}

void report_set_player_id(report* r, int32_t v) {
  set_number(r, Field::kPlayerId, v);
}
int32_t report_get_player_id(const report* r) {
  return get_number(r, Field::kPlayerId);
}

void report_set_homeworld(report* r, const char* name) {
  set_name(r, Field::kHomeworld, name);
}
char* report_get_homeworld(char* out, const report* r) {
  return get_name(out, r, Field::kHomeworld);
}

void report_set_empire_name(report* r, const char* name) {
  set_name(r, Field::kEmpireName, name);
}
char* report_get_empire_name(char* out, const report* r) {
  return get_name(out, r, Field::kEmpireName);
}

void report_set_fleet_number(report* r, int32_t v) {
  set_number(r, Field::kFleetNumber, v);
}
int32_t report_get_fleet_number(const report* r) {
  return get_number(r, Field::kFleetNumber);
}

void report_set_origin(report* r, const char* name) {
  set_name(r, Field::kOrigin, name);
}
char* report_get_origin(char* out, const report* r) {
  return get_name(out, r, Field::kOrigin);
}

void report_set_destination(report* r, const char* name) {
  set_name(r, Field::kDestination, name);
}
char* report_get_destination(char* out, const report* r) {
  return get_name(out, r, Field::kDestination);
}

void report_set_ships(report* r, int32_t v) {
  set_number(r, Field::kShips, v);
}
int32_t report_get_ships(const report* r) {
  return get_number(r, Field::kShips);
}

void report_set_enemy_ships(report* r, int32_t v) {
  set_number(r, Field::kEnemyShips, v);
}
int32_t report_get_enemy_ships(const report* r) {
  return get_number(r, Field::kEnemyShips);
}

void report_set_enemy_name(report* r, const char* name) {
  set_name(r, Field::kEnemyName, name);
}
char* report_get_enemy_name(char* out, const report* r) {
  return get_name(out, r, Field::kEnemyName);
}

void report_set_planet_name(report* r, const char* name) {
  set_name(r, Field::kPlanetName, name);
}
char* report_get_planet_name(char* out, const report* r) {
  return get_name(out, r, Field::kPlanetName);
}

void report_set_centre(report* r, const char* name) {
  set_name(r, Field::kCentre, name);
}
char* report_get_centre(char* out, const report* r) {
  return get_name(out, r, Field::kCentre);
}

void report_set_entry_name(report* r, const char* name) {
  set_name(r, Field::kName, name);
}
char* report_get_entry_name(char* out, const report* r) {
  return get_name(out, r, Field::kName);
}

void report_set_location(report* r, location loc) {
  if (location* field = access(r, Field::kLocation).loc) *field = loc;
}
location report_get_location(const report* r) {
  const location* field = access(r, Field::kLocation).loc;
  return field != nullptr ? *field : location{};
}

void report_set_production(report* r, int32_t v) {
  set_number(r, Field::kProduction, v);
}
int32_t report_get_production(const report* r) {
  return get_number(r, Field::kProduction);
}

void report_set_distance(report* r, int32_t v) {
  set_number(r, Field::kDistance, v);
}
int32_t report_get_distance(const report* r) {
  return get_number(r, Field::kDistance);
}

void report_set_sender(report* r, const char* name) {
  set_name(r, Field::kSender, name);
}
char* report_get_sender(char* out, const report* r) {
  return get_name(out, r, Field::kSender);
}

void report_set_recipient(report* r, const char* name) {
  set_name(r, Field::kRecipient, name);
}
char* report_get_recipient(char* out, const report* r) {
  return get_name(out, r, Field::kRecipient);
}

void report_set_winner(report* r, const char* name) {
  set_name(r, Field::kWinner, name);
}
char* report_get_winner(char* out, const report* r) {
  return get_name(out, r, Field::kWinner);
}

void report_set_text(report* r, const char* text) {
  if (std::optional<std::string>* field = access(r, Field::kText).text) text_set(*field, text);
}
std::unique_ptr<char[]> report_get_text(const report* r) {
  const std::optional<std::string>* field = access(r, Field::kText).text;
  return field != nullptr ? text_copy(*field) : nullptr;
}

void report_set_reason(report* r, char reason) {
  if (char* field = access(r, Field::kReason).letter) *field = reason;
}
char report_get_reason(const report* r) {
  const char* field = access(r, Field::kReason).letter;
  return field != nullptr ? *field : '\0';
}
