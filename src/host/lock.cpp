// The run lock file.
#include "host/lock.h"

#include <cstdio>

#include "util/file.h"
#include "util/result.h"

namespace {

// Builds the lock file's name; false if it does not fit.
bool lock_name(char (&name)[128], const char* path) {
  int n = std::snprintf(name, sizeof name, "%scorvanth.sem", path);
  return n >= 0 && static_cast<std::size_t>(n) < sizeof name;
}

}  // namespace

int lock_create(const char* path) {
  char name[128];
  if (!lock_name(name, path)) return RC_IO;
  // Testing for the file and creating it must be one step, or two runs
  // started together could both take the lock.
  switch (file_create_exclusive(name)) {
    case 0:
      return RC_OK;
    case 1:
      return RC_EXISTS;
    default:
      return RC_IO;
  }
}

void lock_remove(const char* path) {
  char name[128];
  if (lock_name(name, path)) file_remove(name);
}
