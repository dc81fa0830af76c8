// The straightforward position map, kept as the reference for the host's
// (rules/tmpmap.h): the same operations under the namespace `reference`,
// the file written through on every add.
#pragma once

#include "util/location.h"

namespace reference {

int tmpmap_create(const char* dir);
int tmpmap_find(location loc);
int tmpmap_add(location loc);
int tmpmap_close();
long tmpmap_search(location loc);

}  // namespace reference
