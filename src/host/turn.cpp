// The turn command.
#include "host/drivers.h"

int turn_run(const char*, const char* const[10]) {
  return 0;
}
