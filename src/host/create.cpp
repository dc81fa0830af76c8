// The create command.
#include "host/drivers.h"

int create_run(const char*, const char* const[10]) {
  return 0;
}
