// The position map: a scratch file, pos.temp in the game directory, that holds
// every location taken so far while a new game's planets are made, so that a
// drawn location can be tested quickly.  One map is open at a time.  The map
// is kept in memory, where finding and adding cost O(1); the file holds the
// magic from tmpmap_create on, and the sorted entries once tmpmap_sync has
// written them (nothing reads the file but the tests: it is deleted when
// the planets are made).
//
// Layout: the magic "CRV100T" and a zero byte, then one 4-byte entry per
// location (x then y, each a signed 16-bit number, low byte first).  The
// entries are distinct and sorted by their 4 bytes compared as unsigned bytes
// from the first (memcmp order), which is all a search needs.
#pragma once

#include "util/location.h"

// Creates dir + "pos.temp" anew (an old one is emptied) holding only the
// magic, and keeps it open for update.  0, or 3 when it cannot be created or
// written (no file is left then).
int tmpmap_create(const char* dir);

// 0 when `loc` is in the map, 2 when it is not.
int tmpmap_find(location loc);

// Adds `loc` unless it is there already.  0, or 3 when no map is open.
int tmpmap_add(location loc);

// Writes every entry, sorted, after the magic.  0, or 3 when no map is open
// or the file cannot be written.
int tmpmap_sync();

// Closes the map and deletes its file.  0, or 3 when the file could not be
// deleted (also when no map was open).
int tmpmap_close();

// The file offset of the entry equal to `loc` (8 or more) in the file as
// tmpmap_sync writes it, or -1 when there is none.
long tmpmap_search(location loc);
