// The reference host's position map: the host's operations carried out by
// the reference map, whose file is always written through.
#include "rules/reference/tmpmap_reference.h"
#include "rules/tmpmap.h"
#include "util/result.h"

int tmpmap_create(const char* dir) {
  return reference::tmpmap_create(dir);
}
int tmpmap_find(location loc) {
  return reference::tmpmap_find(loc);
}
int tmpmap_add(location loc) {
  return reference::tmpmap_add(loc);
}
int tmpmap_sync() {
  return RC_OK;
}
int tmpmap_close() {
  return reference::tmpmap_close();
}
long tmpmap_search(location loc) {
  return reference::tmpmap_search(loc);
}
