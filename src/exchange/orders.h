// The orders file, orders.data: the players' orders for the next turn.
//
// The front end creates the file and appends orders; a turn reads them in
// file order.  These operations work on one open orders file at a time (the
// C interface, corvanth/corvanth.h, opens any number).  An `order` is one record:
// its kind letter and the fields of that kind.  Kinds: 'J' join, 'S' send,
// 'P' planets, 'F' fleets, 'M' map, 'W' write, 'R' resign.
//
// Results: 0 success; 2 no further record; 3 the file cannot be opened,
// created, written or closed; 4 wrong magic, unknown kind, or a record cut
// short by the end of the file; 5 the file to be created exists already;
// 9 out of memory while reading a text; 10 a record that cannot be stored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "util/name.h"

// The fields of all kinds live side by side; setting the kind keeps them, so
// a caller that changes the kind sets every field of the new kind.
struct order {
  char kind;                        // 0 in a new record
  int32_t player_id;                // 'J'
  char empire_name[NAME_SIZE];      // every kind
  char origin[NAME_SIZE];           // 'S'
  char destination[NAME_SIZE];      // 'S'
  int32_t ships;                    // 'S'
  char centre[NAME_SIZE];           // 'M'
  char recipient[NAME_SIZE];        // 'W'
  std::optional<std::string> text;  // 'W'; may hold none
};

// Opens dir + "orders.data" for reading and writing; 0, 3, or 4 on a wrong magic.
int orders_open(const char* dir);
// Opens dir + "orders.data" for reading only, as a turn reads it; 0, 2 when
// there is no such file, 3 when it is there but cannot be opened or is not a
// regular file, 4 on a wrong magic, 9 without memory for its name.
[[nodiscard]] int orders_open_read(const char* dir);
// True when the latest orders_open_read, or a read since, failed on the
// disk itself (not a file that may not be read, is no regular file or is
// cut short): then 3, and the orders are not to be taken as read.
bool orders_read_failed();
// Creates dir + "orders.data" holding only its magic; 0, 3, or 5 if it exists.
int orders_create(const char* dir);
int orders_close();
// The offset of the reading position in the open file, where the next record
// read begins; -1 when no file is open.
long orders_tell();
// Reads the first record, or the record at the current position; 0, 2, 4 (or
// 9); 3 when the disk failed to give its bytes.
int orders_first(order* o);
int orders_next(order* o);
// Adds the record at the end of the file without moving the reading position.
// 0 (also for an unknown kind, which writes nothing); 10 for a text over
// 65535 bytes, with nothing written; 3 when the write fails.
int orders_append(const order* o);

// A record with every field zero and no text, or null when memory runs out.
order* orders_new();
void orders_free(order* o);

// Setting the kind releases the text.
void orders_set_kind(order* o, char kind);
char orders_get_kind(const order* o);

// Accessors work on the kinds that have the field; on another kind a setter
// does nothing and a getter gives -1, or null with `out` left untouched.
// Names longer than 15 characters are cut to 15.
void orders_set_player_id(order* o, int32_t player_id);
int32_t orders_get_player_id(const order* o);
void orders_set_empire_name(order* o, const char* name);
char* orders_get_empire_name(char* out, const order* o);
void orders_set_origin(order* o, const char* name);
char* orders_get_origin(char* out, const order* o);
void orders_set_destination(order* o, const char* name);
char* orders_get_destination(char* out, const order* o);
void orders_set_ships(order* o, int32_t ships);
int32_t orders_get_ships(const order* o);
void orders_set_centre(order* o, const char* name);
char* orders_get_centre(char* out, const order* o);
void orders_set_recipient(order* o, const char* name);
char* orders_get_recipient(char* out, const order* o);
// Stores a copy of the text (none if it cannot be allocated, or for null).
void orders_set_text(order* o, const char* text);
// A new copy of the text; null on another kind, with no text, or with no memory.
std::unique_ptr<char[]> orders_get_text(const order* o);
