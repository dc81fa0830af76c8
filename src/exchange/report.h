// The report record and the report file, report.data: the results of one
// turn for the front end.
//
// A `report` is one record: its kind letter and the fields of that kind.
// Kinds: 'A' arrival, 'B' attack, 'D' defence, 'F' fleet_list, 'I' scouting,
// 'J' joined, 'M' map_view, 'P' planet_list, 'S' sent, 'V' victory,
// 'W' message, and the refusals 'j' join, 'm' map, 's' send, 'w' write,
// which carry a reason letter.  'F', 'M' and 'P' carry a list of entries with
// a cursor, the current entry; 'W' carries a text.  The record owns both.
//
// Results: 0 success; 2 nothing further (record or entry); 3 the file cannot
// be opened, created, written or closed; 4 wrong magic, unknown kind, a
// record cut short by the end of the file, or a list operation on a kind
// without a list; 5 the file to be created exists already; 9 out of memory;
// 10 a record that cannot be stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/location.h"
#include "util/name.h"

// One list entry.  'P' entries use name, loc, production and ships; 'M'
// entries name and loc; 'F' entries fleet_number, origin, destination, ships
// and distance.
struct report_entry {
  char name[NAME_SIZE];
  location loc;
  int32_t fleet_number;  // never 0 in a stored 'F' entry
  char origin[NAME_SIZE];
  char destination[NAME_SIZE];
  int32_t ships;
  int32_t production;  // stored as a 16-bit count
  int32_t distance;    // stored as a 16-bit count
};

// The cursor value when there is no current entry.
inline constexpr std::size_t REPORT_NO_ENTRY = static_cast<std::size_t>(-1);

// The fields of all kinds live side by side; setting the kind keeps them
// (only the list and the text are released), so a caller that changes the
// kind sets every field of the new kind.
struct report {
  char kind;  // 0 in a new record
  int32_t player_id;
  char homeworld[NAME_SIZE];
  char empire_name[NAME_SIZE];
  int32_t fleet_number;
  char enemy_name[NAME_SIZE];
  int32_t ships;
  int32_t enemy_ships;
  char planet_name[NAME_SIZE];
  int32_t production;  // held in full, stored as a 16-bit count
  char centre[NAME_SIZE];
  char origin[NAME_SIZE];
  char destination[NAME_SIZE];
  char winner[NAME_SIZE];
  char sender[NAME_SIZE];
  char recipient[NAME_SIZE];
  char reason;
  std::vector<report_entry> entries;      // in the order they were added
  std::size_t current = REPORT_NO_ENTRY;  // index into entries
  std::optional<std::string> text;        // 'W'; may hold none
};

// A record with every field zero, no list and no text; null when memory runs out.
report* report_new();
void report_free(report* r);
// Releases the list and the text, then stores the kind; other fields stay.
void report_set_kind(report* r, char kind);
char report_get_kind(const report* r);

// List operations, for 'F', 'M' and 'P' (4 otherwise).  add: a new entry of
// zero fields at the end, made current; 0, or 9 with the list unchanged and
// no current entry.  first / next: make the first / the following entry
// current; 2 (and no current entry) when there is none.
int report_add_entry(report* r);
// report_add_entry, then the entry's name and location at once (for the
// kinds whose entries have them): `field` is a whole name field, its text
// then zeros, as report_set_entry_name leaves a new entry's name.
[[nodiscard]] int report_add_named_entry(report* r, const char* field, location loc);
int report_first_entry(report* r);
int report_next_entry(report* r);

// Accessors work on the record's field for the kinds that have it, or on the
// current entry's field for the list kinds whose entries have it.  Otherwise
// a setter does nothing and a getter gives -1, 0 (reason), location (0, 0),
// or null with `out` left untouched.  Names longer than 15 characters are cut.
void report_set_player_id(report* r, int32_t v);
int32_t report_get_player_id(const report* r);
void report_set_homeworld(report* r, const char* name);
char* report_get_homeworld(char* out, const report* r);
void report_set_empire_name(report* r, const char* name);
char* report_get_empire_name(char* out, const report* r);
void report_set_fleet_number(report* r, int32_t v);
int32_t report_get_fleet_number(const report* r);
void report_set_origin(report* r, const char* name);
char* report_get_origin(char* out, const report* r);
void report_set_destination(report* r, const char* name);
char* report_get_destination(char* out, const report* r);
void report_set_ships(report* r, int32_t v);
int32_t report_get_ships(const report* r);
void report_set_enemy_ships(report* r, int32_t v);
int32_t report_get_enemy_ships(const report* r);
void report_set_enemy_name(report* r, const char* name);
char* report_get_enemy_name(char* out, const report* r);
void report_set_planet_name(report* r, const char* name);
char* report_get_planet_name(char* out, const report* r);
void report_set_centre(report* r, const char* name);
char* report_get_centre(char* out, const report* r);
void report_set_entry_name(report* r, const char* name);
char* report_get_entry_name(char* out, const report* r);
void report_set_location(report* r, location loc);
location report_get_location(const report* r);
void report_set_production(report* r, int32_t v);
int32_t report_get_production(const report* r);
void report_set_distance(report* r, int32_t v);
int32_t report_get_distance(const report* r);
void report_set_sender(report* r, const char* name);
char* report_get_sender(char* out, const report* r);
void report_set_recipient(report* r, const char* name);
char* report_get_recipient(char* out, const report* r);
void report_set_winner(report* r, const char* name);
char* report_get_winner(char* out, const report* r);
// Stores a copy of the text (none if it cannot be allocated, or for null).
void report_set_text(report* r, const char* text);
// A new copy of the text; null on another kind, with no text, or with no memory.
std::unique_ptr<char[]> report_get_text(const report* r);
void report_set_reason(report* r, char reason);
char report_get_reason(const report* r);

// The file operations below work on one open report file at a time (the C
// interface, corvanth/corvanth.h, opens any number).
//
// Creates dir + "report.data" holding only its magic; 0, 3, or 5 if it exists.
int report_create(const char* dir);
// Opens dir + "report.data" for reading and writing; 0, 3, or 4 on a wrong magic.
int report_open(const char* dir);
// Opens the report file `name` (a whole file name, not a prefix) for reading
// only, for a reader of a delivered report; 0, 3, or 4 on a wrong magic.
// Appending to a file opened so fails with 3.
int report_open_file(const char* name);
// The same as report_create and report_open for dir + `file_name`: the turn
// writes its report under another name and puts it in place at its end.
// A report opened by report_open_as holds its appended records in the file
// cache until report_close (nobody reads a scratch report before it is put
// in place), so a failed write shows in report_close's result instead of
// report_append's.
int report_create_as(const char* dir, const char* file_name);
int report_open_as(const char* dir, const char* file_name);
int report_close();
// The offset of the reading position in the open file, where the next record
// read begins; -1 when no file is open.
long report_tell();
// Read the first record, or the record at the current position, into `r`,
// releasing its old list and text first; 0, 2, 4 (or 9).  The cursor is left
// without a current entry.
int report_first(report* r);
int report_next(report* r);
// Adds the record at the end of the file without moving the reading position
// or changing the record.  0 (also for an unknown kind, which writes nothing);
// 10 with nothing written for a text over 65535 bytes, a 'P' or 'M' entry
// whose name begins with a space, or an 'F' entry with fleet number 0, none of
// which a reader could tell from the list's end; 3 when the write fails.
int report_append(const report* r);
