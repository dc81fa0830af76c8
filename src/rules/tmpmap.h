// The position map: a scratch file, pos.temp in the game directory, that holds
// every location taken so far while a new game's planets are made, so that a
// drawn location can be tested quickly.  One map is open at a time.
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

// Adds `loc` at its sorted place unless it is there already.  0, or 3 when
// the map could not be read or written (it may then miss the location).
int tmpmap_add(location loc);

// Closes the map and deletes its file.  0, or 3 when the file could not be
// deleted (also when no map was open).
int tmpmap_close();

// The file offset of the entry equal to `loc` (8 or more), or -1 when there is
// none.  The file position is left as it was.
long tmpmap_search(location loc);
